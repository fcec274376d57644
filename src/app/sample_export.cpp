#include "app/sample_export.h"

namespace tavix {

// The sample tables are not designed yet, so there is nothing to write.
bool export_sample_tables(const Engine&, const std::string&, std::string&) { return false; }

}  // namespace tavix
