#include "cli/snapshot.h"

namespace tavix::cli {

void add_drum_fields(const Engine&, Json&, Json*) {}

}  // namespace tavix::cli
