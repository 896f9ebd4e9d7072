#include "platform/sembra/file_feeder.h"

#include <pthread.h>

#include <vector>

bool SembraFileFeeder::open(const char* path) {
  stop();
  if (path == nullptr || *path == 0) return false;
  SembraFilePtr f(std::fopen(path, "rb"));
  if (!f || fseeko(f.get(), 0, SEEK_END) != 0) return false;
  const int64_t size = ftello(f.get());
  if (size < 0 || fseeko(f.get(), 0, SEEK_SET) != 0) return false;
  file_ = std::move(f);
  size_ = size;
  return true;
}

void SembraFileFeeder::start(SembraFeedTarget* target, int index, uint64_t epoch) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!file_ || thread_.joinable()) return;
  quit_ = false;
  at_end_ = false;
  seek_pending_ = false;
  thread_ = std::thread([this, target, index, epoch] { run(target, index, epoch); });
  thread_id_ = thread_.get_id();
}

void SembraFileFeeder::seek(int64_t offset, uint64_t epoch) {
  std::lock_guard<std::mutex> g(mutex_);
  seek_pending_ = true;
  seek_offset_ = offset;
  seek_epoch_ = epoch;
  cv_.notify_all();
}

void SembraFileFeeder::stop() {
  std::thread t;
  {
    std::lock_guard<std::mutex> g(mutex_);
    quit_ = true;
    cv_.notify_all();
    t.swap(thread_);
  }
  if (t.joinable()) t.join();
  std::lock_guard<std::mutex> g(mutex_);
  thread_id_ = std::thread::id();
  file_.reset();
  size_ = 0;
}

bool SembraFileFeeder::on_thread() const {
  std::lock_guard<std::mutex> g(mutex_);
  return thread_id_ != std::thread::id() && thread_id_ == std::this_thread::get_id();
}

void SembraFileFeeder::run(SembraFeedTarget* target, int index, uint64_t epoch) {
  char name[16];
  std::snprintf(name, sizeof name, "sembra-f%d", index);
  pthread_setname_np(pthread_self(), name);

  std::vector<uint8_t> buf(kBlock);
  std::FILE* f = file_.get();  // stays open until stop() has joined this thread
  std::unique_lock<std::mutex> lk(mutex_);
  while (!quit_) {
    if (seek_pending_) {
      const int64_t off = seek_offset_;
      epoch = seek_epoch_;
      seek_pending_ = false;
      at_end_ = false;
      lk.unlock();
      fseeko(f, off, SEEK_SET);
      lk.lock();
      continue;
    }
    if (at_end_) {
      cv_.wait(lk);
      continue;
    }
    lk.unlock();
    const size_t n = std::fread(buf.data(), 1, buf.size(), f);
    if (n == 0) {
      target->feed_ended(epoch);
      lk.lock();
      at_end_ = true;  // a seek meanwhile is still pending and comes first
      continue;
    }
    target->feed(buf.data(), n, epoch);
    lk.lock();
  }
}
