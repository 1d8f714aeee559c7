// Operations of the main screen whose subsystems (editing, bookmarks, settings and lock, export, cloud sync) are
// not built yet. Each does nothing, so that the program runs without them; an owner deletes the definition here
// when its own file defines it.
// FIXME: every definition below is a gap of the app, not its behaviour.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

