#pragma once
#include <memory>
#include <string>

#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"
#include "foundation/RunLoop.h"
#include "ui/UI.h"

// One row of the record list, on the phone and the pad alike: number and name (tag 1), duration (tag 2),
// recording indicator (tag 3), date and size (tag 4), bookmark button (tag 7), conflict button (tag 8), and the
// action strip of the selected row. While it shows the record being recorded it refreshes its size every 0.3 s.
// Main thread.
class ViewCelliPadMain : public ui::TableViewCell {
public:
    enum Tag : std::int64_t {
        kTagName = 1,
        kTagTime = 2,
        kTagRecording = 3,
        kTagDateSize = 4,
        kTagBookmark = 7,
        kTagConflict = 8,
    };

    // The row layout ("ViewCell" for the phone, "ViewCelliPad" for the pad).
    ViewCelliPadMain(std::string const& reuseIdentifier, bool pad);
    ~ViewCelliPadMain() override;
    char const* className() const override { return "ViewCelliPadMain"; }

    ui::Label& trackName() { return *m_trackName; }
    ui::Label& timeLabel() { return *m_timeLabel; }
    ui::Label& dateSizeName() { return *m_dateSizeName; }
    ui::ImageView& recordingIndicator() { return *m_recording; }
    ui::Button& bookmarkButton() { return *m_bookmark; }
    ui::Button& conflictButton() { return *m_conflict; }
    ui::Button& shareButton() { return *m_share; }
    ui::Button& addPhotoButton() { return *m_addPhoto; }
    ui::Button& addNoteButton() { return *m_addNote; }
    ui::Button& addTimeButton() { return *m_addTime; }
    ui::Button& editTimesButton() { return *m_editTimes; }

    bool isConflict() const { return m_isConflict; }
    void setIsConflict(bool on) { m_isConflict = on; }
    std::shared_ptr<TTrackrInfo> const& trInf() const { return m_trInf; }
    void setTrInf(std::shared_ptr<TTrackrInfo> item) { m_trInf = std::move(item); }

    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;

    bool isUpdatingSize() const { return m_timerSize != nullptr; }
    void startUpdateSize();
    void stopUpdateSize();
    // Rewrites the date and size label from the size of the referenced item's file on disk.
    void updateSize();
    // Posts "conflictMessage" for the referenced item.
    void pressConflictButton();
    void resize();
    void layoutSubviews() override;

private:
    void keepBookmarkButtonPlain();

    std::shared_ptr<ui::Label> m_trackName;
    std::shared_ptr<ui::Label> m_timeLabel;
    std::shared_ptr<ui::Label> m_dateSizeName;
    std::shared_ptr<ui::ImageView> m_recording;
    std::shared_ptr<ui::Button> m_bookmark;
    std::shared_ptr<ui::Button> m_conflict;
    std::shared_ptr<ui::Button> m_share;
    std::shared_ptr<ui::Button> m_addPhoto;
    std::shared_ptr<ui::Button> m_addNote;
    std::shared_ptr<ui::Button> m_addTime;
    std::shared_ptr<ui::Button> m_editTimes;
    bool m_isConflict = false;
    std::shared_ptr<TTrackrInfo> m_trInf;
    std::shared_ptr<fnd::Timer> m_timerSize;
    // The size text last formatted, for the sizes it shows: the timer mostly finds the file as it was.
    std::string m_sizeText;
    float m_sizeTotal = -1, m_sizeOwn = -1;
};
