/*
 * Turns a port's parsed recorder frames into decode jobs and dated pictures. Under the port's
 * lock, take() sorts each frame into drop, audio or video, follows key frames, codec, group length
 * and byte rate, and files a Tag for each video job under an increasing number. On the worker,
 * decode() and drain() feed libavcodec. Back under the lock, finish() and finish_drain() match
 * what came out to those tags through add(). A generation counter, raised by forget_in_flight()
 * and reset(), makes results of jobs begun before it be dropped, and reset() only marks the
 * context so that close_if_reset() closes it on the worker.
 */
#include "platform/sembra/stream_decoder.h"

#include <algorithm>

#include "base/packed_datetime.h"

SembraStreamDecoder::Taken SembraStreamDecoder::take(const SembraSourceBuffer::Frame& frame, bool reverse,
                                                     bool high_speed, bool file_mode, Job* job) {
  Taken taken;
  rate_bytes_ += frame.bytes.size();
  // Bytes count every frame, sound included, but only video counts as a picture. With rate 25,
  // both halve when pictures reach 250, so older seconds fade out.
  if (frame.header.isVideo() && ++rate_pictures_ >= 10 * int64_t(std::max(1, key_rate_))) {
    // Halved now and then: the later seconds weigh most.
    rate_bytes_ /= 2;
    rate_pictures_ /= 2;
  }
  const uint8_t* payload = frame.payload();
  const size_t payload_size = frame.payload_size();
  if (frame.header.isAudio()) {
    // Sound is heard only forward, at normal speed and after a key frame. It gets no tag and
    // touches no in-flight count.
    if (!reverse && !high_speed && !need_key_ && payload_size != 0) taken.kind = Kind::Audio;
    return taken;
  }

  const bool key = frame.header.isKey();
  streamfmt::VideoCodec codec = codec_;
  if (key) {
    // Only key frames are inspected. An unrecognised one keeps the known codec, and with none
    // known yet it is dropped while need_key_ stays set.
    const streamfmt::VideoCodec seen = streamfmt::detectVideoCodec(payload, payload_size);
    if (seen != streamfmt::VideoCodec::Unknown) codec = seen;
    if (codec == streamfmt::VideoCodec::Unknown) return taken;  // no decodable key frame yet
    codec_ = codec;
    need_key_ = false;
    // The picture time: the recorder's time of the key frame, no zone.
    key_time_ = vyr_time_to_epoch(frame.header.key.time);
    key_rate_ = frame.header.key.frameRate != 0 ? frame.header.key.frameRate : 25;
    // frames_since_key_ counts the frames after the previous key, so +1 adds that key itself: key,
    // 49 others, key gives 50.
    if (key_seen_) group_frames_ = int(std::min<int64_t>(frames_since_key_ + 1, 100000));
    key_seen_ = true;
    frames_since_key_ = 0;
    taken.group_start = true;
  } else {
    ++frames_since_key_;
  }
  // Skipped frames at high speed were still counted above, so later dates keep advancing.
  if (need_key_ || (high_speed && !key)) return taken;

  const int64_t tag = next_tag_++;
  Tag t;
  // Whole seconds only: at rate 25, the 60th frame after the key is dated key time + 2.
  t.time = uint32_t(key_time_ + frames_since_key_ / key_rate_);
  t.rate = key_rate_;
  t.span = !key ? 1 : group_frames_ > 0 ? group_frames_ : key_rate_;
  t.bytes = frame.bytes.size();
  // libavcodec may hand pictures back later than their frames, so each picture finds its own date
  // through its tag.
  tags_[tag] = t;
  ++in_flight_;
  in_flight_bytes_ += t.bytes;

  job->payload = payload;
  job->size = payload_size;
  job->key = key;
  job->codec = codec;
  job->threading = file_mode ? SembraVideoDecoder::Threading::Frame : SembraVideoDecoder::Threading::Slice;
  job->tag = tag;
  job->bytes = t.bytes;
  // Compared in finish(): a flush or reset meanwhile makes this job's pictures be dropped.
  job->generation = generation_;
  taken.kind = Kind::Video;
  return taken;
}

void SembraStreamDecoder::decode(const Job& job, std::vector<SembraDecoded>* out) {
  if (job.key) {
    // Pictures the old decoder still holds are drained before it closes, so they come out ahead of
    // this key frame's picture.
    if (video_.is_open() && video_.codec() == job.codec &&
        (video_.requested_threads() != job.threads || video_.threading() != job.threading)) {
      // The port's share of the processors changed: what the old decoder
      // holds comes out before this key frame's picture.
      video_.drain(out);
      video_.close();
    }
    // A decoder only opens on a key frame, so non-key frames reaching a closed decoder are skipped
    // at the next step.
    if (!video_.is_open() || video_.codec() != job.codec) {
      video_.open(job.codec, job.threading, job.threads);
      // Atomic so any thread can read threads() while the worker reopens.
      threads_.store(video_.threads());
    }
  }
  if (video_.is_open()) video_.decode(job.payload, job.size, job.key, job.tag, out);
}

void SembraStreamDecoder::drain(std::vector<SembraDecoded>* out) { video_.drain(out); }

size_t SembraStreamDecoder::bytes_per_second() const {
  const int64_t rate = std::max(1, key_rate_);
  if (rate_pictures_ < rate) return 0;
  // Example: rate 25, 100 pictures and 400000 bytes give 400000 * 25 / 100 = 100000 bytes a
  // second.
  return size_t(rate_bytes_ * uint64_t(rate) / uint64_t(rate_pictures_));
}

void SembraStreamDecoder::close() {
  video_.close();
  threads_.store(0);
}

bool SembraStreamDecoder::close_if_reset() {
  // Only reset() sets the flag, and restart() clears it again because its context is already
  // closed.
  if (!close_pending_) return false;
  close_pending_ = false;
  close();
  return true;
}

bool SembraStreamDecoder::finish(const Job& job, std::vector<SembraDecoded>& out, std::vector<Picture>* pictures) {
  // The in-flight counts were already zeroed by forget_in_flight(), so they are left alone here.
  if (job.generation != generation_) return false;  // flushed meanwhile: these pictures are gone
  --in_flight_;
  in_flight_bytes_ -= job.bytes;
  add(out, pictures);
  return true;
}

bool SembraStreamDecoder::finish_drain(uint64_t generation, std::vector<SembraDecoded>& out,
                                       std::vector<Picture>* pictures) {
  // A drain has no job, so only the generation is checked and in-flight counts stay as they are.
  if (generation != generation_) return false;
  add(out, pictures);
  return true;
}

void SembraStreamDecoder::add(std::vector<SembraDecoded>& out, std::vector<Picture>* pictures) {
  for (SembraDecoded& d : out) {
    Picture p;
    auto it = tags_.find(d.tag);
    if (it != tags_.end()) {
      p.time = it->second.time;
      p.rate = it->second.rate;
      p.span = it->second.span;
      p.bytes = it->second.bytes;
      tags_.erase(it);
    } else {
      // An untagged picture is dated at the stream's current position, with span 1 and 0 bytes.
      p.time = uint32_t(key_time_ + frames_since_key_ / std::max(1, key_rate_));
      p.rate = key_rate_;
    }
    p.frame = std::move(d.frame);
    // decoded_ is cleared only by restart(), so numbering runs on across resets.
    p.sequence = decoded_++;
    pictures->push_back(std::move(p));
  }
  // Tags of packets that gave no picture (errors) are forgotten in time.
  while (tags_.size() > 64) tags_.erase(tags_.begin());
}

void SembraStreamDecoder::forget_in_flight() {
  // Jobs already handed to the worker keep the old generation and will be refused.
  ++generation_;
  in_flight_ = 0;
  in_flight_bytes_ = 0;
}

void SembraStreamDecoder::reset() {
  // Dates, rate, group length, byte rate and numbering survive a reset; only restart() clears
  // them.
  close_pending_ = true;
  need_key_ = true;
  codec_ = streamfmt::VideoCodec::Unknown;
  forget_in_flight();
  tags_.clear();
  frames_since_key_ = 0;
  key_seen_ = false;
  drained_ = false;
}

void SembraStreamDecoder::restart() {
  reset();
  close_pending_ = false;
  key_time_ = 0;
  key_rate_ = 25;
  group_frames_ = 0;
  next_tag_ = 0;
  decoded_ = 0;
  rate_bytes_ = 0;
  rate_pictures_ = 0;
}
