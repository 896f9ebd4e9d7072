#include "platform/sembra/file_feeder.h"

bool SembraFileFeeder::open(const char* path) {
  close();
  if (path == nullptr || *path == 0) return false;
  SembraFilePtr f(std::fopen(path, "rb"));
  if (!f || fseeko(f.get(), 0, SEEK_END) != 0) return false;
  const int64_t size = ftello(f.get());
  if (size < 0 || fseeko(f.get(), 0, SEEK_SET) != 0) return false;
  file_ = std::move(f);
  size_ = size;
  block_.resize(kBlock);
  return true;
}

void SembraFileFeeder::close() {
  file_.reset();
  size_ = 0;
  seek_to_.reset();
  block_.clear();
  block_.shrink_to_fit();
}

size_t SembraFileFeeder::read(std::optional<int64_t> seek) {
  if (!file_) return 0;
  // A failed seek leaves the position where it was: what is read there
  // belongs to no position asked for, so it ends the file as a read error does.
  if (seek && fseeko(file_.get(), *seek, SEEK_SET) != 0) return 0;
  return std::fread(block_.data(), 1, block_.size(), file_.get());
}
