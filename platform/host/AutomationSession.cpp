/*
 * Runs automation lines one at a time against the app's window and answers each command with a
 * JSON object. Lines queue in submit; next parses the front one and run carries it out, at once or
 * over later turns of the run loop for gestures, waits and polls. A command ends in finish or
 * fail, which answer and then release the queue through a posted turn. The m_running flag holds
 * other lines back meanwhile, and closures kept by the loop test the shared m_alive flag before
 * they touch the session. A reader thread at the end feeds lines in through the main loop.
 */
#include "host/AutomationSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Menu.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/Touch.h"
#include "ui/TreeDump.h"
#include "ui/Window.h"

namespace host {

namespace {

constexpr double kUntilPollInterval = 0.05;
constexpr double kSwipeSeconds = 0.1;
constexpr int kSwipeSteps = 6;
// In points. Lets a swipe on a small view, such as a 40-point cell, still travel 100.
constexpr double kMinimumSwipe = 100;
constexpr int kSlideAttempts = 4;

// The part of the view a person can see, in window coordinates: empty when it or an ancestor is hidden or
// transparent, when it is not in `window`, or when it lies outside the window or a clipping ancestor.
std::optional<ui::Rect> shownRect(ui::View& view, ui::Window& window)
{
    for (ui::View* v = &view; v != &window; v = v->superview()) {
        if (!v || v->isHidden() || v->alpha() < 0.01)
            return std::nullopt;
    }
    if (window.isHidden())
        return std::nullopt;
    ui::Rect r = view.convertRect(view.bounds(), nullptr).intersection(window.bounds());
    for (ui::View* a = view.superview(); a && a != &window && !r.isEmpty(); a = a->superview())
        if (a->clipsToBounds())
            r = r.intersection(a->convertRect(a->bounds(), nullptr));
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

// Views in drawing order (back to front) whose name, else accessibility label, is `name`.
void collect(ui::View& view, std::function<bool(ui::View&)> const& match, std::vector<ui::View*>& out)
{
    if (match(view))
        out.push_back(&view);
    for (auto const& sub : view.subviews())
        collect(*sub, match, out);
}

struct Found {
    ui::View* view = nullptr;
    ui::Rect shown;
    std::string error;   // when no view
};

// The frontmost shown view under `root` that `match` accepts.
Found frontmost(ui::View& root, ui::Window& window, std::function<bool(ui::View&)> const& match,
                std::string const& what)
{
    std::vector<ui::View*> all;
    collect(root, match, all);
    // Backwards through the drawing order, so what is drawn last wins and a child wins over its
    // parent. Hidden matches are passed over but counted: with three of them and none shown, the
    // error ends in "(3 hidden or off screen)".
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (auto r = shownRect(**it, window))
            return { *it, *r, {} };
    std::string error = "no shown view named " + what;
    if (!all.empty())
        error += " (" + std::to_string(all.size()) + " hidden or off screen)";
    return { nullptr, {}, error };
}

// The label is tried when no shown view bears the name, so a hidden view with the right name does
// not block a shown one with that label. When both searches fail, the error of the search by name
// is the one returned.
Found findShown(ui::View& root, ui::Window& window, std::string const& name)
{
    Found byName = frontmost(root, window, [&](ui::View& v) { return v.name() == name; }, name);
    if (byName.view)
        return byName;
    Found byLabel = frontmost(root, window, [&](ui::View& v) { return v.accessibilityLabel() == name; }, name);
    return byLabel.view ? byLabel : byName;
}

// Scrolls the row into view and answers its cell; the error says what was missing or out of range.
Found rowCell(ui::Window& window, std::string const& tableName, ui::IndexPath path)
{
    Found t = findShown(window, window, tableName);
    if (!t.view)
        return t;
    auto* table = dynamic_cast<ui::TableView*>(t.view);
    if (!table)
        return { nullptr, {}, "\"" + tableName + "\" is no table view (it is a " + t.view->className() + ")" };
    std::int64_t sections = table->numberOfSections();
    // Only the upper bound is tested, since the parser lets no negative index through. Counting
    // starts at 0: with 2 sections, 0 and 1 pass and 2 is refused.
    if (path.section >= sections)
        return { nullptr, {}, "section " + std::to_string(path.section) + " is out of range: " + tableName + " has "
                                  + std::to_string(sections) + " sections" };
    std::int64_t rows = table->numberOfRows(path.section);
    if (path.row >= rows)
        return { nullptr, {}, "row " + std::to_string(path.row) + " is out of range: section "
                                  + std::to_string(path.section) + " of " + tableName + " has " + std::to_string(rows)
                                  + " rows" };
    // The least scroll that shows the row; the middle when something covers its centre there.
    for (auto position : { ui::ScrollPosition::None, ui::ScrollPosition::Middle }) {
        table->scrollToRow(path, position, false);
        // The scroll is not animated, and the layout must follow it before the cell is asked for,
        // so that cell and frames match the new offset.
        window.layoutTree();
        auto* cell = table->cellForRow(path);
        if (!cell)
            continue;
        auto r = shownRect(*cell, window);
        if (!r)
            continue;
        ui::View* hit = window.hitTest(r->center());
        // The first position is accepted if a touch at the centre would land in the cell, so a bar
        // lying over the row leads to the second try. The middle position is taken without that
        // test; a cell still covered there is caught when the touch is sent.
        if (position == ui::ScrollPosition::Middle || (hit && hit->isDescendantOf(cell)))
            return { cell, *r, {} };
    }
    return { nullptr, {}, "row " + std::to_string(path.row) + " of " + tableName + " does not come on screen" };
}

// A view by name, or a row's cell by TABLE[ROW]; when TABLE names no shown table the whole text is a name.
Found resolve(ui::Window& window, std::string const& name)
{
    // Once a shown table of that name is found, a bad row is an error and the text is not tried as
    // a plain name. Otherwise "Tabs[2]" is looked up literally, as a view of exactly that name.
    if (auto ref = parseRowReference(name)) {
        Found t = findShown(window, window, ref->table);
        if (t.view && dynamic_cast<ui::TableView*>(t.view))
            return rowCell(window, ref->table, { ref->index.section, ref->index.row });
    }
    return findShown(window, window, name);
}

// A tap at the centre of what shows of the view, through the window's touches; false, with the touch cancelled,
// when something else took it.
bool tapThrough(ui::Window& window, Found const& target)
{
    ui::Point p = target.shown.center();
    ui::View* hit = window.touchDown(p);
    if (!hit || !hit->isDescendantOf(target.view)) {
        window.touchCancel();
        return false;
    }
    window.touchUp(p);
    return true;
}

std::string stateName(ui::ApplicationState state)
{
    switch (state) {
    case ui::ApplicationState::Active:
        return "active";
    case ui::ApplicationState::Inactive:
        return "inactive";
    case ui::ApplicationState::Background:
        return "background";
    }
    return "";
}

// A dumped property as `until` compares it: strings as they are, booleans as true/false, numbers in their
// shortest form, anything else as JSON.
std::string propertyText(fnd::Value const& v)
{
    switch (v.type()) {
    case fnd::Value::Type::String:
        return v.stringValue();
    case fnd::Value::Type::Bool:
        return v.boolValue() ? "true" : "false";
    case fnd::Value::Type::Int:
    case fnd::Value::Type::Double:
        return v.stringValue();
    case fnd::Value::Type::Null:
        return "null";
    default:
        return v.toJson();
    }
}

}

// One event of a gesture. A list starts with Down and has to end with Up: touchStep looks up the
// following entry after each Down or Move without testing the size. The delay of the first entry
// is not used, because runTouches plays it at once.
struct AutomationSession::TouchStep {
    enum class Phase { Down, Move, Up } phase;
    ui::Point point;
    double delay;   // after the step before
};

AutomationSession::AutomationSession(Environment environment) : m_env(std::move(environment)) {}

// Closures still waiting in the run loop hold their own share of the flag and return when they
// find it false. A gesture under way is cancelled, so the window does not keep a touch that
// nothing would end.
AutomationSession::~AutomationSession()
{
    *m_alive = false;
    if (auto w = std::dynamic_pointer_cast<ui::Window>(m_touching.lock()))
        w->touchCancel();
}

// An idle session starts the line within this call, so the answer may be sent before submit
// returns. Lines arriving after quit are dropped without an answer.
void AutomationSession::submit(std::string line)
{
    if (m_quit)
        return;
    m_queue.push_back(std::move(line));
    if (!m_running)
        next();
}

// With work left, the callback waits until next() finds the queue empty.
void AutomationSession::endOfInput(std::function<void()> onDrained)
{
    m_ended = true;
    m_onDrained = std::move(onDrained);
    if (!isBusy() && m_onDrained) {
        auto f = std::move(m_onDrained);
        // A moved-from std::function has no specified value, so it is set to null to make the
        // callback run once; doing this before the call also covers a callback that comes back
        // into the session.
        m_onDrained = nullptr;
        f();
    }
}

// Goes through the queue until a command starts. Blank lines and comments pass silently; a line
// that does not parse is answered with its text, having no command to name, and the loop goes on.
// A command that finishes at once still leaves m_running set until the posted turn, so two
// commands do not run in the same turn.
void AutomationSession::next()
{
    while (!m_running && !m_queue.empty()) {
        std::string line = std::move(m_queue.front());
        m_queue.pop_front();
        ParsedAutomationLine parsed = parseAutomationLine(line);
        if (!parsed.command) {
            if (!parsed.error.empty()) {
                fnd::Dictionary d;
                d["ok"] = false;
                d["error"] = parsed.error;
                d["line"] = line;
                m_env.answer(fnd::Value(d).toJson());
            }
            continue;
        }
        m_running = true;
        // The command lives in this loop's frame. Whatever goes on after run returns has to work
        // on a copy, as the closures and touchStep do.
        run(*parsed.command);
    }
    if (!m_running && m_queue.empty() && m_ended && m_onDrained) {
        auto f = std::move(m_onDrained);
        m_onDrained = nullptr;
        f();
    }
}

// Sends the success answer, with "ok" and "command" added to the caller's fields. A path through a
// command must reach finish or fail exactly once: a missing call leaves the queue stuck, a second
// one sends two answers.
void AutomationSession::finish(AutomationCommand const& command, fnd::Dictionary fields)
{
    fields["ok"] = true;
    fields["command"] = AutomationCommand::kindName(command.kind);
    m_env.answer(fnd::Value(fields).toJson());
    // Quit does not go through continueLater: its answer goes out first, then the waiting lines
    // are dropped and the host is told.
    if (command.kind == AutomationCommand::Kind::Quit) {
        m_running = false;
        m_quit = true;
        m_queue.clear();
        if (m_env.quit)
            m_env.quit();
        return;
    }
    continueLater();
}

void AutomationSession::continueLater()
{
    // The next command runs on a fresh turn of the loop, after what this one caused; until then the session
    // counts as busy, so a line that arrives meanwhile waits its turn.
    auto alive = m_alive;
    fnd::RunLoop::main().post([this, alive] {
        if (!*alive)
            return;
        m_running = false;
        next();
    });
}

// A failure does not stop the session; the next line runs as it would after a success.
void AutomationSession::fail(AutomationCommand const& command, std::string error)
{
    fnd::Dictionary d;
    d["ok"] = false;
    d["command"] = AutomationCommand::kindName(command.kind);
    d["error"] = std::move(error);
    m_env.answer(fnd::Value(d).toJson());
    continueLater();
}

void AutomationSession::run(AutomationCommand const& c)
{
    using Kind = AutomationCommand::Kind;
    ui::Window* window = this->window();
    // Past this test the cases use the window without asking again. Until needs one to start with,
    // though its later polls put up with a missing window.
    if (!window && c.kind != Kind::Wait && c.kind != Kind::Defaults && c.kind != Kind::Quit) {
        fail(c, "no window");
        return;
    }
    switch (c.kind) {
    case Kind::Tap: {
        // Names are resolved against frames, so pending layout has to be done first; the other
        // commands that aim at a view do the same.
        window->layoutTree();
        Found found = resolve(*window, c.name);
        if (!found.view) {
            fail(c, found.error);
            return;
        }
        // The tap may replace the view (a push rebuilds the bar), so read it first.
        std::string className = found.view->className();
        if (!tapThrough(*window, found)) {
            fail(c, "\"" + c.name + "\" did not take the tap (disabled or covered)");
            return;
        }
        fnd::Dictionary d;
        d["name"] = c.name;
        d["class"] = className;
        finish(c, d);
        return;
    }
    case Kind::Drag:
    case Kind::Hold:
    case Kind::Swipe: {
        window->layoutTree();
        Found found = resolve(*window, c.name);
        if (!found.view) {
            fail(c, found.error);
            return;
        }
        using Phase = TouchStep::Phase;
        ui::Point from = found.shown.center();
        // The gesture is laid out completely before its first touch is sent, with a starting Down
        // at the centre of what shows.
        std::vector<TouchStep> steps { { Phase::Down, from, 0 } };
        // Splits the way into equal moves and time into equal delays, then lifts at the end point.
        // It reads `from` by reference, so the swipe branch can change the start before calling
        // it.
        auto moveTo = [&](ui::Point to, int count, double seconds) {
            for (int i = 1; i <= count; ++i) {
                double t = double(i) / count;
                steps.push_back({ Phase::Move, { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t },
                                  seconds / count });
            }
            steps.push_back({ Phase::Up, to, 0 });
        };
        if (c.kind == Kind::Hold) {
            // A hold is a Down and an Up at the same point, with the whole duration as the delay
            // between them.
            steps.push_back({ Phase::Up, from, c.seconds });
        } else if (c.kind == Kind::Drag) {
            // About sixty moves a second, within limits: 0.5 seconds gives 30 moves, 0.05 gives 3
            // and is raised to 5, and 10 seconds gives 600, cut to 120. The duration stays as
            // asked, since the delays are divided by this count.
            int count = std::clamp(int(c.seconds * 60), 5, 120);
            moveTo({ from.x + c.dx, from.y + c.dy }, count, c.seconds);
        } else {
            // From near one edge of what shows of the view across to the other side, at least kMinimumSwipe.
            using Direction = AutomationCommand::Direction;
            bool horizontal = c.direction == Direction::Left || c.direction == Direction::Right;
            double sign = c.direction == Direction::Left || c.direction == Direction::Up ? -1 : 1;
            double extent = horizontal ? found.shown.width() : found.shown.height();
            // Traced for a swipe left on a view showing x 0 to 300: the centre is 150, back is 120
            // and travel 240, so the touch goes from 270 to 30. A view 50 wide has back 20 and
            // travel 100, which carries the touch past its edge.
            double back = extent * 0.4, travel = std::max(extent * 0.8, kMinimumSwipe);
            from = horizontal ? ui::Point { from.x - sign * back, from.y } : ui::Point { from.x, from.y - sign * back };
            // The Down step was made with the centre and has to move along with the new start.
            steps.front().point = from;
            ui::Rect b = window->bounds();
            // The end is held inside the window, a point short of its far edge, so near an edge
            // the swipe may be shorter than kMinimumSwipe.
            ui::Point to = horizontal
                ? ui::Point { std::clamp(from.x + sign * travel, b.minX(), b.maxX() - 1), from.y }
                : ui::Point { from.x, std::clamp(from.y + sign * travel, b.minY(), b.maxY() - 1) };
            moveTo(to, kSwipeSteps, kSwipeSeconds);
        }
        fnd::Dictionary d;
        d["name"] = c.name;
        // Read now, because the view may be gone by the time the gesture ends and the answer is
        // sent.
        d["class"] = found.view->className();
        runTouches(c, *found.view, std::move(steps), d);
        return;
    }
    case Kind::Row:
        tapRow(c);
        return;
    case Kind::Menu:
        chooseMenuItem(c);
        return;
    case Kind::Slide:
        slide(c);
        return;
    case Kind::Pinch: {
        window->layoutTree();
        Found found = resolve(*window, c.name);
        if (!found.view) {
            fail(c, found.error);
            return;
        }
        ui::ScrollView* zoomed = window->pinch(found.shown.center(), c.number);
        if (!zoomed) {
            fail(c, "nothing zooms at \"" + c.name + "\"");
            return;
        }
        fnd::Dictionary d;
        d["name"] = c.name;
        // The scale read back from the view that zoomed, which is not the factor given in the
        // command.
        d["zoomScale"] = zoomed->zoomScale();
        finish(c, d);
        return;
    }
    case Kind::Background:
    case Kind::Foreground: {
        auto const& change = c.kind == Kind::Background ? m_env.background : m_env.foreground;
        if (!change) {
            fail(c, "the host has no window to minimise or restore");
            return;
        }
        change();
        fnd::Dictionary d;
        d["state"] = stateName(ui::Application::shared().applicationState());
        finish(c, d);
        return;
    }
    case Kind::Type:
        if (!window->typeText(c.name)) {
            fail(c, "nothing takes text");
            return;
        }
        finish(c, {});
        return;
    case Kind::Alert: {
        // Tested first because the failure text below reads the titles from the topmost alert.
        if (!ui::Alert::topmost()) {
            fail(c, "no alert shown");
            return;
        }
        if (!ui::pressAlertButton(c.name)) {
            std::string titles;
            for (auto const& t : ui::Alert::topmost()->buttonTitles())
                titles += (titles.empty() ? "" : ", ") + t;
            fail(c, "the alert has no enabled button \"" + c.name + "\" (it has: " + titles + ")");
            return;
        }
        fnd::Dictionary d;
        d["button"] = c.name;
        finish(c, d);
        return;
    }
    case Kind::Wait: {
        auto alive = m_alive;
        // The closure has its own copy of the command. m_running stays set meanwhile, so lines
        // that arrive during the wait queue up behind it.
        fnd::RunLoop::main().after(c.seconds, [this, alive, c] {
            if (*alive)
                finish(c, {});
        });
        return;
    }
    case Kind::Until:
        // The time-out becomes a fixed moment here, so the time spent on polling counts against
        // it.
        checkUntil(c, fnd::RunLoop::main().now() + c.seconds);
        return;
    case Kind::Dump: {
        fnd::Dictionary d;
        d["tree"] = ui::dumpTree(*window);
        finish(c, d);
        return;
    }
    case Kind::Shot: {
        // A host without a screenshot function gets the same error as a failed write.
        if (!m_env.screenshot || !m_env.screenshot(c.name)) {
            fail(c, "cannot write " + c.name);
            return;
        }
        fnd::Dictionary d;
        d["file"] = c.name;
        finish(c, d);
        return;
    }
    case Kind::Defaults: {
        fnd::Dictionary d;
        d["key"] = c.name;
        d["value"] = fnd::UserDefaults::standard().objectForKey(c.name);
        finish(c, d);
        return;
    }
    case Kind::Quit:
        finish(c, {});
        return;
    }
}

void AutomationSession::runTouches(AutomationCommand const& c, ui::View& target, std::vector<TouchStep> steps,
                                   fnd::Dictionary fields)
{
    // The window is kept for the whole gesture, so that its moves and its Up reach the one that
    // got the Down. The reference is weak and does not hold the window open.
    m_touching = window()->weak_from_this();
    touchStep(c, target.weak_from_this(), std::make_shared<std::vector<TouchStep>>(std::move(steps)), 0,
              std::move(fields));
}

// Plays one step and schedules the next, passing everything by value so that nothing refers to the
// frame of the caller. The list of steps sits behind a shared pointer, so the timers share it
// instead of copying it. Between steps the run loop is free, which lets the app scroll, animate
// and fire its own timers as the gesture goes on.
void AutomationSession::touchStep(AutomationCommand c, std::weak_ptr<ui::View> target,
                                  std::shared_ptr<std::vector<TouchStep>> steps, std::size_t index,
                                  fnd::Dictionary fields)
{
    auto window = std::dynamic_pointer_cast<ui::Window>(m_touching.lock());
    if (!window) {
        fail(c, "the window went away during the gesture");
        return;
    }
    TouchStep const& step = (*steps)[index];
    using Phase = TouchStep::Phase;
    switch (step.phase) {
    case Phase::Down: {
        ui::View* hit = window->touchDown(step.point);
        // Locked after the touch, since handling the Down may already have removed the target;
        // that counts as not taken. Later steps do not ask for the target again, so a gesture goes
        // on if its view disappears.
        auto view = target.lock();
        if (!hit || !view || !hit->isDescendantOf(view.get())) {
            window->touchCancel();
            m_touching.reset();
            fail(c, "\"" + c.name + "\" did not take the touch (disabled or covered)");
            return;
        }
        break;
    }
    case Phase::Move:
        window->touchMove(step.point);
        break;
    case Phase::Up:
        window->touchUp(step.point);
        // Forgotten once the touch is up, so that the destructor does not cancel a gesture that
        // has ended.
        m_touching.reset();
        window->layoutTree();
        // A swipe across a row tells which row shows its delete button now.
        for (auto* v = target.lock().get(); c.kind == AutomationCommand::Kind::Swipe && v; v = v->superview())
            if (auto* table = dynamic_cast<ui::TableView*>(v)) {
                // The field is [section, row], and is left out when no row shows its button. The
                // search ends at the nearest enclosing table, even if that table lies inside
                // another.
                if (auto row = table->rowShowingDeleteConfirmation())
                    fields["deleteConfirmation"] = fnd::Array { row->section, row->row };
                break;
            }
        finish(c, fields);
        return;
    }
    std::size_t nextIndex = index + 1;
    auto alive = m_alive;
    // The index is valid because an Up, the last step, has returned above.
    fnd::RunLoop::main().after((*steps)[nextIndex].delay, [this, alive, c, target, steps, nextIndex, fields] {
        if (*alive)
            touchStep(c, target, steps, nextIndex, fields);
    });
}

// Brings the row on screen through rowCell, then taps the cell or a view inside it, aiming at the
// centre of whichever was chosen.
void AutomationSession::tapRow(AutomationCommand const& c)
{
    ui::Window* window = this->window();
    window->layoutTree();
    Found cell = rowCell(*window, c.name, { c.section, c.row });
    if (!cell.view) {
        fail(c, cell.error);
        return;
    }
    Found target = cell;
    if (!c.inner.empty()) {
        // Searches under the cell alone, so a button that has the same name in other rows is found
        // in this one.
        target = findShown(*cell.view, *window, c.inner);
        if (!target.view) {
            fail(c, target.error + " in row " + std::to_string(c.row) + " of " + c.name);
            return;
        }
    }
    std::string className = target.view->className();
    if (!tapThrough(*window, target)) {
        fail(c, "row " + std::to_string(c.row) + " of " + c.name + " did not take the tap (disabled or covered)");
        return;
    }
    fnd::Dictionary d;
    d["name"] = c.name;
    d["section"] = c.section;
    d["row"] = c.row;
    d["class"] = className;
    finish(c, d);
}

// Tries the places a choice can be shown, in order: the edit menu, then a presented action sheet
// and the overlays, and a deep press when neither of those is there. A visible edit menu settles
// the command either way; a title it lacks is an error, not a reason to look further.
void AutomationSession::chooseMenuItem(AutomationCommand const& c)
{
    auto list = [](std::vector<std::string> const& titles) {
        std::string out;
        for (auto const& t : titles)
            out += (out.empty() ? "" : ", ") + t;
        return out;
    };
    auto& menu = ui::MenuController::shared();
    if (menu.isMenuVisible()) {
        // The edit menu is no view of the window: choosing is what its buttons would do.
        if (!menu.chooseItem(c.name)) {
            fail(c, "the menu has no item \"" + c.name + "\" (it has: " + list(menu.itemTitles()) + ")");
            return;
        }
        fnd::Dictionary d;
        d["item"] = c.name;
        finish(c, d);
        return;
    }
    ui::Window* window = this->window();
    window->layoutTree();
    // What lists choices, frontmost first: overlays (action sheets, popovers) and a presented action sheet.
    std::vector<ui::View*> lists;
    // The view is asked for only when it is loaded already, so looking for choices does not build
    // it. Alerts of the other style are left to the alert command.
    if (auto* alert = dynamic_cast<ui::AlertController*>(ui::Alert::topmost());
        alert && alert->preferredStyle() == ui::AlertController::Style::ActionSheet && alert->isViewLoaded())
        lists.push_back(alert->view());
    auto const& overlays = window->overlays();
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if (!dynamic_cast<ui::AlertView*>(it->get()) && shownRect(**it, *window))
            lists.push_back(it->get());
    if (lists.empty() && window->forcePress()) {
        // A screen whose menu opens with a deep press (the watch's): the press shows it, then the item is chosen.
        window->layoutTree();
        // The overlays are fetched anew, as the press is expected to have changed them.
        for (auto it = window->overlays().rbegin(); it != window->overlays().rend(); ++it)
            if (!dynamic_cast<ui::AlertView*>(it->get()) && shownRect(**it, *window))
                lists.push_back(it->get());
    }
    if (lists.empty()) {
        fail(c, "no menu, action sheet or popover shown");
        return;
    }
    // Buttons and table cells are what can be chosen here. Other views give nullopt, which equals
    // no title, so a plain label with the same text is not picked.
    auto titleOf = [](ui::View& v) -> std::optional<std::string> {
        if (auto* b = dynamic_cast<ui::Button*>(&v))
            return b->currentTitle();
        if (auto* cell = dynamic_cast<ui::TableViewCell*>(&v))
            return cell->textLabel().text();
        return std::nullopt;
    };
    std::vector<std::string> titles;
    for (ui::View* l : lists) {
        // The first list with a shown item of that title decides. If the item does not take the
        // tap the command fails, without trying the lists behind it. Lists without the item add
        // their shown titles to the text of the final error.
        Found item = frontmost(*l, *window, [&](ui::View& v) { return titleOf(v) == c.name; }, c.name);
        if (!item.view) {
            std::vector<ui::View*> all;
            collect(*l, [&](ui::View& v) { return titleOf(v).has_value() && shownRect(v, *window); }, all);
            for (auto* v : all)
                titles.push_back(*titleOf(*v));
            continue;
        }
        if (!tapThrough(*window, item)) {
            fail(c, "the item \"" + c.name + "\" did not take the tap (disabled or covered)");
            return;
        }
        fnd::Dictionary d;
        d["item"] = c.name;
        finish(c, d);
        return;
    }
    fail(c, "no item \"" + c.name + "\" is shown (there are: " + list(titles) + ")");
}

// Drags the thumb to where the value should lie, then reads the slider and repeats if it is still
// off. The touches are sent without delays, within one turn of the run loop, unlike those of drag
// and swipe.
void AutomationSession::slide(AutomationCommand const& c)
{
    ui::Window* window = this->window();
    window->layoutTree();
    Found found = resolve(*window, c.name);
    if (!found.view) {
        fail(c, found.error);
        return;
    }
    auto* slider = dynamic_cast<ui::Slider*>(found.view);
    if (!slider) {
        fail(c, "\"" + c.name + "\" is no slider (it is a " + found.view->className() + ")");
        return;
    }
    double low = slider->minimumValue(), high = slider->maximumValue();
    if (c.number < low || c.number > high) {
        fail(c, "\"" + c.name + "\" goes from " + fnd::Value(low).stringValue() + " to "
                    + fnd::Value(high).stringValue());
        return;
    }
    // The slider may be removed by what its own touches set off, so it is watched through a weak
    // reference and tested before each attempt.
    auto keep = slider->weak_from_this();
    // The thumb's centre travels the track less one thumb width. The floor of 1 keeps the division
    // below from meeting zero or a negative width on a tiny track.
    double usable = std::max(1.0, slider->trackRect().width() - slider->thumbSize().width);
    // Also the tolerance: a touch cannot be expected to hit closer than a point. For 0 to 100 on a
    // track of 230 with a thumb of 30, usable is 200 and the step 0.5.
    double step = (high - low) / usable;   // what one point of the track is worth
    for (int attempt = 0; attempt < kSlideAttempts; ++attempt) {
        if (keep.expired()) {
            fail(c, "\"" + c.name + "\" went away while sliding");
            return;
        }
        // Tested before dragging, so a slider already at the value is answered without a touch.
        if (std::fabs(slider->value() - c.number) <= step) {
            fnd::Dictionary d;
            d["name"] = c.name;
            d["value"] = double(slider->value());
            finish(c, d);
            return;
        }
        // Read again at each attempt, since the drag before has moved the thumb.
        ui::Rect thumb = slider->thumbRect(), track = slider->trackRect();
        double fraction = high > low ? (c.number - low) / (high - low) : 0;
        // With the same sizes and 25 asked for, the fraction is 0.25 and x lies 15 + 200 * 0.25 =
        // 65 from the track's left end. The fraction is 0 for an empty range, which would
        // otherwise divide by zero.
        double x = track.x() + slider->thumbSize().width / 2 + (track.width() - slider->thumbSize().width) * fraction;
        ui::Point from = slider->convertPoint(thumb.center(), nullptr);
        ui::Point to = slider->convertPoint({ x, thumb.midY() }, nullptr);
        ui::View* hit = window->touchDown(from);
        if (!hit || !hit->isDescendantOf(slider)) {
            window->touchCancel();
            fail(c, "the thumb of \"" + c.name + "\" did not take the touch (disabled or covered)");
            return;
        }
        for (int i = 1; i <= 5; ++i) {
            double t = i / 5.0;
            window->touchMove({ from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
        }
        window->touchUp(to);
        window->layoutTree();
    }
    fail(c, "\"" + c.name + "\" stopped at " + fnd::Value(double(slider->value())).stringValue());
}

// Each poll dumps the view tree afresh and compares the property's text. Without a window or an
// entry of that name it goes on polling, so a view that appears later can still satisfy the
// command. The value is tested before the deadline, so a time-out of 0 still gets one look.
void AutomationSession::checkUntil(AutomationCommand c, double deadline)
{
    ui::Window* window = this->window();
    fnd::Value entry = window ? ui::findInDump(ui::dumpTree(*window), c.name) : fnd::Value();
    std::string now = entry.isNull() ? std::string() : propertyText(entry[c.property]);
    // Kept apart from the text because a missing property also reads as an empty string; without
    // this, waiting for "" would succeed on a property that does not exist.
    bool present = !entry.isNull() && entry.contains(c.property);
    if (present && now == c.value) {
        fnd::Dictionary d;
        d["name"] = c.name;
        d["property"] = c.property;
        d["value"] = now;
        finish(c, d);
        return;
    }
    if (fnd::RunLoop::main().now() >= deadline) {
        if (entry.isNull())
            fail(c, "timed out: no view named \"" + c.name + "\"");
        else if (!present)
            fail(c, "timed out: \"" + c.name + "\" has no property \"" + c.property + "\"");
        else
            fail(c, "timed out: " + c.property + " is \"" + now + "\"");
        return;
    }
    auto alive = m_alive;
    // The last wait is cut to what is left, such as 0.02 instead of 0.05, so that the final look
    // falls at about the deadline.
    double wait = std::min(kUntilPollInterval, std::max(0.0, deadline - fnd::RunLoop::main().now()));
    fnd::RunLoop::main().after(wait, [this, alive, c, deadline] {
        if (*alive)
            checkUntil(c, deadline);
    });
}

// A false return means that no thread was started and neither callback will be called; the reason
// is in *error. After a true return both run on the main loop, which keeps the session on one
// thread, and onEnd is posted after the last line.
bool readAutomationLines(std::string const& path, std::function<void(std::string)> onLine,
                         std::function<void()> onEnd, std::string* error)
{
    // Standard input is duplicated so that closing fd at the end leaves descriptor 0 open.
    int fd = path == "-" ? ::dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Detached: a read of standard input cannot be interrupted, and the process may end while it waits.
    std::thread([fd, onLine = std::move(onLine), onEnd = std::move(onEnd)] {
        std::string pending;
        char buf[4096];
        while (true) {
            ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR)
                continue;
            // End of input and a read error both end the loop, and both lead to onEnd.
            if (n <= 0)
                break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            // One read may bring several lines or part of one. What follows the last newline stays
            // in pending: "ta" and then "p OK\n" make a single line, "tap OK".
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                fnd::RunLoop::main().post([onLine, line] { onLine(line); });
            }
        }
        // A last line without a newline is still delivered.
        if (!pending.empty())
            fnd::RunLoop::main().post([onLine, pending] { onLine(pending); });
        ::close(fd);
        fnd::RunLoop::main().post([onEnd] { onEnd(); });
    }).detach();
    return true;
}

}
