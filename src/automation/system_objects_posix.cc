// No system components outside Windows: every ProgID is answered by the
// registry or not at all.
#include "automation/automation.h"
#include "automation/system_objects.h"

namespace qvod::automation {

ObjectRef CreateSystemObject(std::string_view /*prog_id*/) { return nullptr; }

namespace detail {

void BeginThreadComponents() {}
void EndThreadComponents() {}

}  // namespace detail
}  // namespace qvod::automation
