// The profile store of a run over many files. Every conversion stores its
// thread's read point, and the store rewrites the whole settings file for
// each, a file that grows by a line for every thread: over an archive of
// thousands of threads that is most of the work. Here the read points are
// gathered and written in batches, each batch in one rewrite that leaves the
// file those writes one by one would leave. A read of a read point that is
// still gathered writes the batch first, so every conversion reads what the
// ones before it stored. Everything else goes to the store as it comes.
#pragma once

#include <mutex>
#include <vector>

#include "platform/profile.h"

namespace tallowen::tool {

class BatchedReadPoints : public ProfileStore {
 public:
  BatchedReadPoints(ProfileStore& store, std::size_t batch) : store_(store), batch_(batch) {}
  ~BatchedReadPoints() override { Flush(); }

  ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                             Pos capacity) override;
  void PutProfileText(TextView file, TextView section, TextView key, TextView value) override;
  void PutProfileTexts(TextView file, TextView section,
                       const std::vector<std::pair<Text, Text>>& entries) override;
  // Writes what is gathered.
  void Flush();

 private:
  void FlushLocked();

  ProfileStore& store_;
  const std::size_t batch_;
  std::mutex gathered_;
  Text file_;  // the settings file of the gathered read points
  std::vector<std::pair<Text, Text>> entries_;
};

}  // namespace tallowen::tool
