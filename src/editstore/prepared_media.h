// The slow part of a page save, done before the save takes its lock: every uploaded photo
// processed (decode, turn upright, shrink, re-encode) and every uploaded video inspected.
//
// Only the outcome is computed here; what the save does with it (which upload is a photo and
// which a video, the order of its refusals, the files it stores) is still decided under the
// lock from the project as it is then. An outcome this step could not know the kind of is
// computed under the lock instead, with the same result.
//
// Not synchronised: built by one thread, then only read.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include "base/error.h"
#include "editstore/update.h"
#include "photo/process.h"
#include "video/record.h"

namespace plim::editstore {

class PreparedMedia {
 public:
  // Nothing prepared: every outcome is computed when asked for.
  PreparedMedia() = default;

  // Processes the uploads of `edit`: a file part whose bytes read as a JPEG or PNG header,
  // and every library photo and poster, as a photo; any other file part as a video. Nothing
  // when the save is refused before its media (more than kMaxMediaChanges changes); a change
  // with an over-long name or text is skipped. `edit` must outlive the result, which is keyed
  // by its changes.
  static PreparedMedia prepare(const PageEdit& edit);

  // photo::Process of the change's file with its name and text.
  [[nodiscard]] Result<photo::Processed> photo(const MediaEdit& change) const;
  // photo::Process of the change's poster with an empty name and text.
  [[nodiscard]] Result<photo::Processed> poster(const MediaEdit& change) const;
  // video::Inspect of the change's file.
  [[nodiscard]] Result<video::Metadata> video(const MediaEdit& change) const;

 private:
  struct Outcomes {
    std::optional<Result<photo::Processed>> photo;
    std::optional<Result<photo::Processed>> poster;
    std::optional<Result<video::Metadata>> video;
  };
  std::map<const MediaEdit*, Outcomes> by_change_;
};

// Test seam: called at the start of each upload's processing in PreparedMedia::prepare.
// Unset in the product.
void set_media_step_hook(std::function<void()> hook);

}  // namespace plim::editstore
