#include "cli/snapshot.h"

namespace tavix::cli {

void add_harmony_bass_fields(const Engine&, Json&, Json*) {}

}  // namespace tavix::cli
