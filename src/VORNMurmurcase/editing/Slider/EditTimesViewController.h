#pragma once
#include <memory>
#include <optional>
#include <string>

#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/bookmarks/ChooserBookmarksViewController.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"
#include "foundation/NotificationCenter.h"
#include "ui/UI.h"

class VORNMP3MurmurcaseViewControlleriPhone;

// The range the time editor chose (ms); meaningful only once it posted "editTimesWasSent".
extern float startEditTime;
extern float stopEditTime;

// The time editor: times typed as hours, minutes, seconds and milliseconds or set with a slider per row. Range mode
// edits the start and stop of the audio-edit range and hands them back through startEditTime, stopEditTime and
// "editTimesWasSent" (on the iPad also "dissmisPopOver"); bookmark mode edits one bookmark's time and name as the
// bookmark editor's Time tab, whose Done and Back only post "bookmarkAddControllerDone" and
// "bookmarkAddControllerCancel". All times are milliseconds. Main thread only.
class EditTimesViewController : public ui::ViewController,
                                public ui::TextFieldDelegate,
                                public BookmarkTimeSource,
                                public ChooserTimesTarget {
public:
    // Range mode over a record of `duration`, starting from `left` ... `right`.
    EditTimesViewController(float duration, float left, float right, std::shared_ptr<TTrackrInfo> trackInfo);
    // Bookmark mode: a bookmark at `time` in a record of `duration`, whose bookmark file is `bookmarkPath`.
    EditTimesViewController(float duration, float time, std::string bookmarkPath);
    ~EditTimesViewController() override;
    char const* className() const override { return "EditTimesViewController"; }

    // Not owned.
    void setPVORNMP3MurmurcaseViewControlleriPhone(VORNMP3MurmurcaseViewControlleriPhone* screen)
    {
        pVORNMP3MurmurcaseViewControlleriPhone = screen;
    }

    float leftTime = 0;
    float rightTime = 0;
    bool wasTopFieldCliked = false;
    bool isHH = true;
    bool isMM = true;
    bool isSEC = true;
    bool const isForBookmark;
    float deltaKeyPad = 0;     // points
    bool viewMoved = false;
    bool keyboardShown = false;
    float bookmarkTimeOriginal = 0;

    // The outlets; null until the view loads.
    std::shared_ptr<ui::Slider> sliderStartTime, sliderStopTime;
    std::shared_ptr<ui::TextField> startTimeTextHH, startTimeTextMM, startTimeTextSEC, startTimeTextMSEC;
    std::shared_ptr<ui::TextField> stopTimeTextHH, stopTimeTextMM, stopTimeTextSEC, stopTimeTextMSEC;
    std::shared_ptr<ui::TextField> bookmarkNameText;
    std::shared_ptr<ui::Label> showRecordTime;
    std::shared_ptr<ui::ScrollView> scrollView;
    std::shared_ptr<ui::Label> stopRecTimeLable, del1, del2, del3, del4, del5, del6, del7;
    std::shared_ptr<ui::Label> hh, mm, sec, msec;
    std::shared_ptr<ui::Label> startTimeLable, stopTimeLable;
    std::shared_ptr<ui::Button> cancelButtonBookmark;
    std::shared_ptr<TTrackrInfo> trInfo;
    std::shared_ptr<ui::Button> startButton, stopButton;
    std::shared_ptr<ui::Button> addBookmarkButton;
    std::shared_ptr<ui::Label> restTimeLable;
    VORNMP3MurmurcaseViewControlleriPhone* pVORNMP3MurmurcaseViewControlleriPhone = nullptr;

    // What the bookmark editor reads: the chosen time as the slider gives it, the record's duration, the name and
    // the bookmark file.
    float bookmarkTime() const override { return m_bookmarkTime; }
    float durationTime() const override { return m_durationTime; }
    std::string bookmarkNameStr() const override { return m_bookmarkNameStr; }
    std::string bookmarkFilePath() const override { return m_bookmarkFilePath; }

    // The sliders as the chooser drives them.
    void setSliderStartTime(float ms) override;
    void setSliderStopTime(float ms) override;
    // The range length label.
    void updateAppendTimes() override;
    void startSliderAction() override;
    void stopSliderAction() override;

    void doneButton();
    void cancelButton();
    void bookmarkButtonStart();
    void bookmarkButtonStop();
    void cancelBookmarkAction();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

    bool textFieldShouldBeginEditing(ui::TextField& field) override;
    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range, std::string const& replacement) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    enum class Row { Start, Stop };
    void setUpBar();
    void layOut();
    void dress();
    void applyFieldRule();
    void splitIntoRow(Row row);
    void sliderMoved(Row row);
    // Joins the row's fields into its slider; answers whether the joined time lay beyond the record.
    bool joinRow(Row row);
    void takeEditTimes();
    void measureKeyboardGap();
    void keyboardWasShown(fnd::Notification const& n);
    void keyboardWasHidden(fnd::Notification const& n);
    void openChooser(bool forStart);
    void stopObserving();
    std::optional<Row> rowOf(ui::TextField const& field) const;

    float m_durationTime = 0;
    float m_bookmarkTime = 0;
    std::string m_bookmarkNameStr;
    std::string m_bookmarkFilePath;
    double m_keyboardHeight = 0;
};
