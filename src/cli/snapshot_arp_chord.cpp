#include "cli/snapshot.h"

namespace tavix::cli {

void add_arp_chord_fields(const Engine&, Json&, Json*) {}

}  // namespace tavix::cli
