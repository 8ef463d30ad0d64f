// Placeholder bodies for the recent-files commands not in this build yet.
#include "../bodies.h"

namespace nibrel::bodies {

Status add_recent(AppHandle&, RecentFiles&, const std::string&) { return not_built("add_recent"); }
Status remove_recent(AppHandle&, RecentFiles&, const std::string&) { return not_built("remove_recent"); }
Status clear_recents(AppHandle&, RecentFiles&) { return not_built("clear_recents"); }

}  // namespace nibrel::bodies
