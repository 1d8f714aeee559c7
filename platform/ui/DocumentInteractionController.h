#pragma once
#include <memory>
#include <string>

#include "ui/Geometry.h"

namespace ui {

class View;

// Optional questions of the "Open In" menu; none is asked on the desktop.
class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
};

// The "Open In" menu of one file (its path): presenting it hands the file to the application's document opener,
// the desktop's. Main thread.
class DocumentInteractionController {
public:
    explicit DocumentInteractionController(std::string path) : m_path(std::move(path)) {}
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(std::string path)
    {
        return std::make_shared<DocumentInteractionController>(std::move(path));
    }

    std::string const& URL() const { return m_path; }
    void setURL(std::string path) { m_path = std::move(path); }
    DocumentInteractionControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(DocumentInteractionControllerDelegate* d) { m_delegate = d; }   // not owned

    // Answers whether the file was handed on. The rectangle in `view` is where the menu points.
    bool presentOpenInMenuFromRect(Rect rect, View* view, bool animated);
    Rect presentedRect() const { return m_rect; }
    View* presentedInView() const { return m_view; }

private:
    std::string m_path;
    DocumentInteractionControllerDelegate* m_delegate = nullptr;
    Rect m_rect;
    View* m_view = nullptr;
};

}
