/*
 * Records the menu's anchor, then asks the shared application to open the path.
 */
#include "ui/DocumentInteractionController.h"

#include "ui/Application.h"

namespace ui {

bool DocumentInteractionController::presentOpenInMenuFromRect(Rect rect, View* view, bool)
{
    m_rect = rect;
    m_view = view;
    // An empty path answers false before the application is reached.
    return !m_path.empty() && Application::shared().openDocument(m_path);
}

}
