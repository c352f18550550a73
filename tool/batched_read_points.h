// The profile store of a run over many files. Every conversion stores its
// thread's read point, and the store rewrites the whole settings file for
// each, a file that grows by a line for every thread: over an archive of
// thousands of threads that is most of the work. Here the read points are
// gathered and written in batches, each batch in one rewrite that leaves the
// file those writes one by one would leave. A batch is written when it is
// full or when its oldest read point has waited kOldest, so that a run killed
// outright loses seconds of read points, not a batch. A batch that cannot be
// written is kept and tried again with the next; what the last try could not
// write is counted (NotStored). A read of a read point that is still gathered
// writes the batch first, so every conversion reads what the ones before it
// stored. Everything else goes to the store as it comes.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/profile.h"
#include "platform/profile_file/profile_file.h"

namespace tallowen::tool {

class BatchedReadPoints : public ProfileStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kOldest{2};

  BatchedReadPoints(ProfileFileStore& store, std::size_t batch) : store_(store), batch_(batch) {}
  ~BatchedReadPoints() override { Flush(); }

  ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                             Pos capacity) override;
  void PutProfileText(TextView file, TextView section, TextView key, TextView value) override;
  void PutProfileTexts(TextView file, TextView section,
                       const std::vector<std::pair<Text, Text>>& entries) override;
  // Writes what is gathered; false when some of it could not be written.
  bool Flush();
  // Lets go of what is gathered and not written: nothing is tried after the
  // last Flush whose outcome was told.
  void Forget();
  // Writes what is gathered when its oldest read point has waited kOldest.
  void FlushIfDue();
  // The read points gathered and not written (after a Flush that failed), and
  // the settings file they were for.
  std::size_t NotStored();
  Text NotStoredFile();

 private:
  bool FlushLocked();
  void FlushIfAllowedLocked();

  ProfileFileStore& store_;
  const std::size_t batch_;
  std::mutex gathered_;
  Text file_;  // the settings file of the gathered read points
  std::vector<std::pair<Text, Text>> entries_;
  Clock::time_point oldest_;
  Clock::time_point retryAt_;
};

}  // namespace tallowen::tool
