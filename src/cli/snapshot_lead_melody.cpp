#include "cli/snapshot.h"

namespace tavix::cli {

void add_lead_melody_fields(const Engine&, Json&, Json*) {}

}  // namespace tavix::cli
