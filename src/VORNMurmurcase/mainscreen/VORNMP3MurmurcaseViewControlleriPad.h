#pragma once
#include <memory>
#include <optional>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

// The tablet's main screen: the phone screen with the tablet's rows (66 and 110 points, their own fonts, colours
// and images, durations with hundredths), its own rules for a tap on a row, a row's bookmark button that opens
// the bookmarks of that row's record, the playback volume beside its slider whenever the screen is about to be
// shown, and a layout of fixed coordinates for the 768 x 1024 screen in either orientation. It follows every
// device orientation change, and it is the delegate of the popovers it opens. Main thread.
class VORNMP3MurmurcaseViewControlleriPad : public VORNMP3MurmurcaseViewControlleriPhone,
                                            public ui::PopoverControllerDelegate {
public:
    // The delegate is not owned; it may be null in tests.
    explicit VORNMP3MurmurcaseViewControlleriPad(VORNMP3MurmurcaseAppDelegate* delegate);
    ~VORNMP3MurmurcaseViewControlleriPad() override;
    char const* className() const override { return "VORNMP3MurmurcaseViewControlleriPad"; }

    // Cleared with the view; the landscape controller is owned and goes with the screen.
    std::shared_ptr<ui::View> landscapeView;
    std::shared_ptr<ui::ViewController> landscapeViewController;

    // --- View life cycle and rotation ---------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAll; }
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;
    // The layout again whenever the view moves or changes size (the navigation bar comes and goes with the audio
    // state), so that the controls keep their place on the screen.
    // The stored playback volume (1.5 when none is stored) on the volume slider, and its percentage in the label.
    void showVolume();

    // --- Rows and taps ------------------------------------------------------------------------------------------
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    // A row's bookmark button: only while stopped and outside the edit mode, and only for a button inside a row
    // of the list; selects that row.
    void cellButtonPressed(ui::Control& sender) override;
    // The bookmark file of the row's record, in the library the list shows; none while iCloud has no container.
    std::optional<std::string> bookmarkPathForRow(std::int64_t row) const;

    // --- Popovers -----------------------------------------------------------------------------------------------
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override { return true; }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override {}
    // Shows `content` in a popover beside `rect` of `view`, with this screen as its delegate; the popover stays in
    // popoverController until it is dismissed ("dissmisPopOver" closes it).
    void presentPopover(ui::ViewControllerPtr content, ui::Rect rect, ui::View* view);

    // --- Design and layout --------------------------------------------------------------------------------------
    void initNewDes() override;
    void initNewDesChangedSkin() override;
    void resize() override;
    void setLayoutIpadPortrait();
    void setLayoutIpadLandscape();

protected:
    double rowHeight(bool tall) const override { return tall ? 110 : 66; }
    std::string rowIdentifier() const override { return "ViewCelliPad"; }
    bool usesPadRows() const override { return true; }

private:
    // Both forms of the control set-up; `meters` also dresses the level meters.
    void dressControls(bool meters);
    // The append range follows the newly tapped record (audio-edit mode).
    void moveAppendRangeToTapped();

};
