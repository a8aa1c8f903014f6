#pragma once
// A run writes its target under a name of its own in the target's folder, and that file takes
// the target's place only when the run ends with a result (it finished, or the user stopped it).
// A run that fails removes what it wrote: a file that was already there under the target's name
// stays byte for byte as it was, whether the user agreed to replace it or not.
//
// The new file is ".<name>.tidefin-XXXXXX<ext>" (it keeps the target's extension, so a muxer or a
// codec chosen by the name's ending is the same); it replaces the target by a rename, so nobody
// ever sees half a target. A picture sequence is written into a folder ".<name>.tidefin-XXXXXX"
// beside its pictures, which are moved into the target's folder at the end. A target that exists
// and is not a regular file (a device such as /dev/null, a pipe) is written as it is: there is
// nothing to keep, and it could not be renamed over. A symbolic link to a file keeps being a link:
// the file it leads to is replaced.
//
// While a run writes, it holds a lock on its new file (or folder). A run that was killed leaves
// its new file behind, unlocked: the next run to the same target, and the window when it lists
// the interrupted tasks at start, remove such leftovers; those of a run still going stay.
#include <string>
#include <vector>

namespace tidefin {

class PartialOutput {
 public:
  // Makes the new empty file (or folder, for a sequence) in the target's folder, which must
  // exist. Raises Error("Could not open file:<target>", the system's words) when it cannot.
  static PartialOutput ForFile(const std::string& target);
  static PartialOutput ForSequence(const std::string& target);

  PartialOutput(PartialOutput&& other) noexcept;
  PartialOutput& operator=(PartialOutput&& other) noexcept;
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;
  // Discards what is still pending.
  ~PartialOutput();

  // Where the run writes: the new file, the new folder (for a sequence), or the target itself.
  const std::string& WritePath() const { return write_path_; }
  // Whether the target is written as it is (see above).
  bool Direct() const { return kind_ == Kind::kDirect; }

  // Puts what was written in the target's place. Raises Error with the system's words when the
  // move fails (what is left unmoved is removed).
  void Commit();
  // Removes what was written; the target is left as it was.
  void Discard() noexcept;

  // Removes the new files and folders of earlier runs to these targets that no running conversion
  // holds (left by a process that was killed). Targets may lie in several folders.
  static void RemoveLeftovers(const std::vector<std::string>& targets) noexcept;

 private:
  enum class Kind { kDirect, kFile, kFolder, kDone };
  PartialOutput(Kind kind, std::string target, std::string write_path, int lock_fd = -1)
      : kind_(kind), target_(std::move(target)), write_path_(std::move(write_path)), lock_fd_(lock_fd) {}
  void Unlock() noexcept;

  Kind kind_;
  std::string target_;  // the file that is replaced (links followed), or the sequence's folder
  std::string write_path_;
  int lock_fd_ = -1;  // holds the lock on the new file or folder until the run ends
};

}  // namespace tidefin
