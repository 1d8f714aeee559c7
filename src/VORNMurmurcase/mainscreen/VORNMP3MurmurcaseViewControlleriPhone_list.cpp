// The record list: updateTrackList2, the duration pass, updateTableItems, sortBy, sortByWithoutReloadList,
// findTrackByPath, getIndTrackByPath, addRecordTrack, updateRecordedTrack, updateRecordedTr2, importTrack,
// importTrackToCategory, clearList, refreshList, finishWaitingImport, belongsTheTrack.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cctype>
#include <mutex>
#include <unordered_map>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/mainscreen/RecordListBuild.h"
#include "audio/FileInfo.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"

namespace {

std::string asciiLower(std::string s)
{
    // std::tolower is undefined for negative values other than EOF, and a plain char above 127 can
    // be negative, hence the cast to unsigned char first.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes the extension without its dot: "MP3" and "wav" pass, "m4a" and ".mp3" do not.
bool isRecordExtension(std::string const& ext)
{
    std::string lower = asciiLower(ext);
    return lower == "mp3" || lower == "wav";
}

// A file that cannot be examined gives 0, which updateDurationRecordedTrack takes as nothing to
// measure. A float holds whole bytes exactly only up to 16777216, so larger sizes may be rounded.
float fileSizeOnDisk(std::string const& path)
{
    auto attributes = fnd::FileManager::attributes(path);
    return attributes ? float(attributes->size) : 0.0f;
}

// The duration in whole milliseconds from the file's headers; nullopt when it is not an audio file we read. Kept
// by path while the file's size and modification time stay, so that a row measured again reads nothing. Any
// thread.
std::optional<float> readDurationMs(std::string const& path)
{
    struct Known {
        std::uint64_t size;
        double modified;
        float ms;
    };
    static std::mutex mutex;
    static std::unordered_map<std::string, Known> known;
    // Size and time are taken before the headers are read. If the file grows in between, the
    // result is stored under the old values, the next call finds them different, and the file is
    // measured again.
    auto attributes = fnd::FileManager::attributes(path);
    if (attributes) {
        // The lock covers the map alone, not the reading of the file, so a slow file does not hold
        // up other threads. Two threads may then measure the same file at once, and the later
        // result simply replaces the earlier one.
        std::lock_guard lock(mutex);
        if (auto it = known.find(path); it != known.end() && it->second.size == attributes->size
            && it->second.modified == attributes->modificationDate.seconds)
            return it->second.ms;
    }
    auto info = audio::readFileInfo(path);
    // A failure is not remembered, so the file is tried again on the next call.
    if (!info)
        return std::nullopt;
    // Seconds become milliseconds and the fraction is cut off, not rounded: 12.3456 s gives 12345.
    float ms = float(std::int64_t(float(info->duration) * 1000.0f));
    if (attributes) {
        std::lock_guard lock(mutex);
        // Keeps the map from growing without end. Emptying it costs no more than measuring the
        // files again.
        if (known.size() > 100000)
            known.clear();
        known[path] = { attributes->size, attributes->modificationDate.seconds, ms };
    }
    return ms;
}

// Names with digit runs compared by their value ("Rec 9" before "Rec 10"), letter case mattering, not
// locale-aware.
int numericCompare(std::string const& a, std::string const& b)
{
    // i and j move separately, because equal numbers can take up different lengths in the two
    // names, as in "Rec 007" and "Rec 7".
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // The digit runs are compared as text and not converted, so a run of any length cannot
            // overflow. Leading zeros are passed over first; of what is left, the longer run is
            // the larger number, and runs of equal length are decided digit by digit. For "Rec 9"
            // and "Rec 10" the lengths are 1 and 2, so the first name comes first. "007" and "7"
            // count as equal, and the comparison goes on behind them.
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0')
                ++si;
            while (sj < b.size() && b[sj] == '0')
                ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (int c = a.compare(si, ei - si, b, sj, ej - sj); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Compared as unsigned bytes, so that bytes above 127 come after the ASCII characters
        // whether or not char is signed.
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One name has run out with no difference found, so the one with something left comes later:
    // "Rec" before "Rec 2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}

bool VORNMP3MurmurcaseViewControlleriPhone::belongsTheTrack(std::string const& fileName,
                                                           std::string const& category) const
{
    // The category for all tracks holds every file by definition, so the category table is not
    // asked.
    if (fnd::Locale::compare(category, lib::allCategoryName()) == 0)
        return true;
    return i_files_categories.belongsTheValue(fileName, category);
}

// --- Building -----------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::updateTrackList2(std::string const& folder, std::string const& category)
{
    // The iCloud list has its own way of being built, and nothing below runs for it from here.
    if (isIcloud) {
        updateTrackListiCloud(folder, category);
        return;
    }
    if (recordButton)
        recordButton->setEnabled(false);

    RecordListBuild build = buildRecordList(folder, category, i_files_categories);
    // The items are appended to what the list already holds. A caller that wants a fresh list has
    // to empty it first, as refreshList does, or the rows would appear twice.
    for (auto& item : build.items)
        i_files.push_back(std::move(item));
    i_files_categories.setCountAllTracks(build.total);

    if (recordButton)
        recordButton->setEnabled(true);
    // The rows are in the list before their durations are known. The pass measures them in the
    // background and ends in updateTableItems, which sorts the list and restores the selection.
    updatingDurationRecordedTracks();
}

// --- Durations ------------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::updateDurationRecordedTrack(TTrackrInfo& item)
{
    if (item.size() == 0)
        return;
    // When the file cannot be read, the item keeps both its earlier duration and its recording
    // flag.
    if (auto ms = readDurationMs(item.getFileName())) {
        item.setDuration(*ms);
        item.setRecFlag(false);
    }
}

void VORNMP3MurmurcaseViewControlleriPhone::updatingDurationRecordedTracks()
{
    struct Job {
        // Held weakly, so that the pass does not keep an item alive after the list has dropped it.
        std::weak_ptr<TTrackrInfo> item;
        std::string path;
    };
    // The pass works on copies of the paths; the items are touched again only on the main thread, and only when
    // no newer pass has started since.
    std::uint64_t generation = ++m_durationGeneration;
    // The jobs are collected on the calling side, before the work is handed over, so the
    // background thread never walks i_files while the list may be changing.
    std::vector<Job> jobs;
    jobs.reserve(i_files.size());
    for (auto const& item : i_files) {
        if (item->size() != 0)
            jobs.push_back({ item, item->getFileName() });
    }
    std::weak_ptr<bool> alive = m_alive;
    // The background part works on its captured copies and merely carries the controller pointer
    // along. The pointer is used in the block on the main thread, after the flag has shown that
    // the controller still exists.
    fnd::DispatchQueue::global().async([this, alive, generation, jobs = std::move(jobs)] {
        std::vector<std::pair<std::weak_ptr<TTrackrInfo>, float>> found;
        found.reserve(jobs.size());
        for (auto const& job : jobs) {
            // Files that cannot be read drop out here, and their items stay unchanged.
            if (auto ms = readDurationMs(job.path))
                found.emplace_back(job.item, *ms);
        }
        fnd::DispatchQueue::main().async([this, alive, generation, found = std::move(found)] {
            auto flag = alive.lock();
            if (flag && *flag)
                applyDurations(generation, found);
        });
    });
}

void VORNMP3MurmurcaseViewControlleriPhone::applyDurations(
    std::uint64_t generation, std::vector<std::pair<std::weak_ptr<TTrackrInfo>, float>> const& found)
{
    // If the list is rebuilt while pass 4 is still measuring, pass 5 starts and
    // m_durationGeneration becomes 5. The results of pass 4 are then thrown away here, and pass 5
    // does the update.
    if (generation != m_durationGeneration)
        return;
    for (auto const& [weak, ms] : found) {
        if (auto item = weak.lock()) {
            item->setDuration(ms);
            item->setRecFlag(false);
        }
    }
    // Called even when nothing was measured, because sorting, the restored selection and a waiting
    // import depend on it for an empty list as well.
    updateTableItems();
}

void VORNMP3MurmurcaseViewControlleriPhone::updateTableItems()
{
    // selected is a row number and means another item once the list is sorted. The path is kept
    // instead and looked up again afterwards; with no valid selection it stays empty and the
    // lookup gives -1.
    std::string remembered;
    if (i_files.isValidRow(selected))
        remembered = i_files[std::size_t(selected)]->getFileName();
    sortBy(eHowToSort, isReverseSelf);
    selected = getIndTrackByPath(remembered);

    if (!editMode) {
        // A path waiting in strLastSelected takes precedence over the earlier selection. If the
        // list does not contain it, the string is kept, so that a later pass can still find it.
        if (!strLastSelected.empty()) {
            std::int64_t g = getIndTrackByPath(strLastSelected);
            if (g != -1) {
                selected = g;
                // The first restore only marks the row and scrolls it to the middle; otherwise
                // selectItem carries out the full selection.
                if (needRestoreLastTrack) {
                    if (listView)
                        listView->selectRow(ui::IndexPath::make(g), false, ui::ScrollPosition::Middle);
                    needRestoreLastTrack = false;
                } else {
                    selectItem(g);
                }
                strLastSelected.clear();
            }
        } else if (i_files.isValidRow(selected)) {
            selectItem(selected);
        }
        if (addBookmarkButton)
            addBookmarkButton->setEnabled(selected != -1);
    }
    wasloaded = true;
    if (wasImport) {
        // Cleared before the import is handled, so that an update coming in the meantime does not
        // start it a second time.
        wasImport = false;
        // False means that a question is now on the screen; the remaining steps are left out until
        // it has been answered.
        if (!finishWaitingImport())
            return;
    }
    segmentControlEnable();
    // In append mode the slider's range follows the selected record, whose duration is in
    // milliseconds.
    if (isAppendActive && progressBar2 && i_files.isValidRow(selected))
        progressBar2->setMaxValue(i_files[std::size_t(selected)]->duration());
}

// Returns true when nothing is left to wait for, either because there was no file to import or
// because it was imported straight away, and false when the user has to choose first.
bool VORNMP3MurmurcaseViewControlleriPhone::finishWaitingImport()
{
    std::string const path = strRecordingPathName();
    if (path.empty() || !fnd::FileManager::exists(path))
        return true;
    // Any path containing "Inbox" leads to the question whether to replace the existing track or
    // keep both. Other paths are imported without asking.
    if (path.find("Inbox") != std::string::npos) {
        std::string name = fnd::path::lastPathComponent(path);
        if (!needToShowExtantionFile)
            name = fnd::path::deletingPathExtension(name);
        std::string message = fnd::localized("Ask about import replacment");
        // The localized text carries the word "track" in quotation marks as a placeholder, 7
        // characters with the quotes, and the file's name takes its place. A text without it is
        // shown unchanged.
        if (auto at = message.find("\"track\""); at != std::string::npos)
            message.replace(at, 7, "\"" + name + "\"");
        auto alert = std::make_shared<ui::AlertView>(fnd::localized("Import track"), message, this,
                                                     fnd::localized("Stop"),
                                                     std::vector<std::string> { fnd::localized("Replace"),
                                                                                fnd::localized("Keep Both") });
        alert->show();
        return false;
    }
    importTrack(path, false);
    return true;
}

// --- Sorting and finding --------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::sortList(std::int32_t key, bool reverse, bool literalNames)
{
    using Less = std::function<bool(TTrackrInfo const&, TTrackrInfo const&)>;
    // literalNames matters for key 1 alone: a literal comparison puts "Rec 10" before "Rec 9", the
    // numeric one after it. A key outside 1 to 5 leaves the order as it is.
    Less less;
    switch (key) {
    case 1:
        if (literalNames)
            less = [](TTrackrInfo const& a, TTrackrInfo const& b) { return a.name() < b.name(); };
        else
            less = [](TTrackrInfo const& a, TTrackrInfo const& b) { return numericCompare(a.name(), b.name()) < 0; };
        break;
    case 2: less = [](TTrackrInfo const& a, TTrackrInfo const& b) { return a.duration() < b.duration(); }; break;
    case 3: less = [](TTrackrInfo const& a, TTrackrInfo const& b) { return a.size() < b.size(); }; break;
    case 4: less = [](TTrackrInfo const& a, TTrackrInfo const& b) { return a.creationDate() < b.creationDate(); }; break;
    case 5: less = [](TTrackrInfo const& a, TTrackrInfo const& b) { return a.ext() < b.ext(); }; break;
    default: return;
    }
    // Reversing swaps the arguments instead of negating the result. With a negated comparison two
    // equal items would each come before the other, which a sort does not allow.
    if (reverse)
        i_files.sort([&less](TTrackrInfo const& a, TTrackrInfo const& b) { return less(b, a); });
    else
        i_files.sort(less);
}

void VORNMP3MurmurcaseViewControlleriPhone::sortBy(std::int32_t key, bool reverse)
{
    sortList(key, reverse, false);
    if (listView)
        listView->reloadData();
}

// Compares names literally, unlike sortBy, and leaves the table alone, so a caller has to reload
// it for the new order to show.
void VORNMP3MurmurcaseViewControlleriPhone::sortByWithoutReloadList(std::int32_t key, bool reverse)
{
    sortList(key, reverse, true);
}

// Brings the map from path to row up to date before a lookup. It does nothing while the list
// version and the iCloud setting are unchanged, indexes just the end of the list again where it
// can, and starts from nothing otherwise.
void VORNMP3MurmurcaseViewControlleriPhone::buildPathIndex() const
{
    bool icloud = fnd::UserDefaults::standard().boolForKey("isIcloud");
    if (m_pathIndexVersion == i_files.version() && m_pathIndexIcloud == icloud)
        return;
    // The old entries are of no use after a layout change, a change of the iCloud setting, or a
    // reset by getIndTrackByPath when it met an outdated name.
    if (!m_pathIndexVersion || m_pathIndexLayout != i_files.layoutVersion() || m_pathIndexIcloud != icloud) {
        m_pathIndex.clear();
        m_pathIndexRows.clear();
    }
    // Only the end changed: the rows from the first one that no longer holds its item are indexed again.
    std::size_t kept = 0;
    // Neither pointer ordered before the other means that both share one owner, hence the same
    // item. This works without locking the weak pointer, and also when its item is already gone.
    auto sameItem = [](std::weak_ptr<TTrackrInfo> const& a, TrackPtr const& b) {
        return !a.owner_before(b) && !b.owner_before(a);
    };
    while (kept < m_pathIndexRows.size() && kept < i_files.size() && sameItem(m_pathIndexRows[kept].second, i_files[kept]))
        ++kept;
    // Rows are taken off from the end, so the size minus one is the row being removed. Its map
    // entry is erased only if it points to that row: when rows 2 and 5 share a path, the entry
    // says 2 and has to survive the removal of row 5.
    while (m_pathIndexRows.size() > kept) {
        auto it = m_pathIndex.find(m_pathIndexRows.back().first);
        if (it != m_pathIndex.end() && it->second == std::int64_t(m_pathIndexRows.size() - 1))
            m_pathIndex.erase(it);
        m_pathIndexRows.pop_back();
    }
    m_pathIndex.reserve(i_files.size());
    m_pathIndexRows.reserve(i_files.size());
    for (std::size_t i = kept; i < i_files.size(); ++i) {
        std::string key = fnd::Locale::collationKey(i_files[i]->getFileName());
        // emplace does not overwrite, so of several rows with the same path the first one wins, as
        // it does in the slow search of getIndTrackByPath.
        m_pathIndex.emplace(key, std::int64_t(i));
        m_pathIndexRows.emplace_back(std::move(key), i_files[i]);
    }
    m_pathIndexVersion = i_files.version();
    m_pathIndexLayout = i_files.layoutVersion();
    m_pathIndexIcloud = icloud;
}

// Gives the row, or -1 for an empty path, an empty list or a path not found. Callers pass an empty
// path on purpose when nothing was selected.
std::int64_t VORNMP3MurmurcaseViewControlleriPhone::getIndTrackByPath(std::string const& path) const
{
    if (path.empty() || i_files.empty())
        return -1;
    buildPathIndex();
    auto it = m_pathIndex.find(fnd::Locale::collationKey(path));
    if (it == m_pathIndex.end())
        return -1;
    std::int64_t row = it->second;
    // The index holds the name as it was when the row was indexed, so a hit counts only if the
    // item's present path still matches.
    if (i_files.isValidRow(row) && fnd::Locale::compare(i_files[std::size_t(row)]->getFileName(), path) == 0)
        return row;
    // An item was renamed in place without the list hearing of it: look the slow way and rebuild next time.
    m_pathIndexVersion.reset();
    for (std::size_t i = 0; i < i_files.size(); ++i) {
        if (fnd::Locale::compare(i_files[i]->getFileName(), path) == 0)
            return std::int64_t(i);
    }
    return -1;
}

VORNMP3MurmurcaseViewControlleriPhone::TrackPtr
VORNMP3MurmurcaseViewControlleriPhone::findTrackByPath(std::string const& path) const
{
    std::int64_t row = getIndTrackByPath(path);
    return row == -1 ? nullptr : i_files[std::size_t(row)];
}

// --- Single items ---------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::addRecordTrack(std::string const& path, bool recSign)
{
    std::string ext = fnd::path::pathExtension(path);
    if (!isRecordExtension(ext))
        return;
    std::string name = fnd::path::lastPathComponent(path);
    auto item = std::make_shared<TTrackrInfo>(name, fnd::path::deletingLastPathComponent(path), ext);
    item->setRecFlag(recSign);
    // The file is entered under the category currently shown, by its name without the folder.
    i_files_categories.addObject(name, strCategoryName);
    i_files.push_back(item);

    // Only the order by name can be applied already, since size and duration are not filled in
    // here. For the other keys the new item stays at the end until updateRecordedTr2 sorts the
    // list.
    if (eHowToSort == 1)
        sortBy(1, isReverseSelf);
    else if (listView)
        listView->reloadData();

    // Sorting may have moved the new item, so its row is looked up by path and not taken to be the
    // last one.
    std::int64_t row = getIndTrackByPath(item->getFileName());
    if (row != -1) {
        selected = row;
        selectItem_withAnimation(row, false);
        if (addBookmarkButton)
            addBookmarkButton->setEnabled(true);
    }
}

void VORNMP3MurmurcaseViewControlleriPhone::updateRecordedTrack(TTrackrInfo& item)
{
    // The size has to be set first, because the measuring step skips items of size 0. Both values
    // have to be in place before updateRecordedTr2, which may sort by them.
    item.setSize(fileSizeOnDisk(item.getFileName()));
    item.setRecFlag(false);
    updateDurationRecordedTrack(item);
    updateRecordedTr2();

    // Up to 3600 s the length is reported as minutes and seconds, so 125000 ms gives "2:05" and a
    // full hour "60:00". Above that it is hours and minutes: 7384 s gives "02:03".
    int s = int(item.duration() / 1000.0f);
    if (s < 3601)
        fnd::Analytics::logEvent("DurTime", { { "min", fnd::stringWithFormat("%d:%02d", s / 60, s % 60) } });
    else
        fnd::Analytics::logEvent("DurTime", { { "HH", fnd::stringWithFormat("%02d:%02d", s / 3600, (s % 3600) / 60) } });
    // In audio-edit mode the slider spans the selected record as it is now.
    if (isAppendActive)
        spanRangeSliderOverSelected();
}

// Finishes a recording or an import: sorts the list, selects the item at the waiting path and then
// forgets that path. With no path waiting, it just clears the state.
void VORNMP3MurmurcaseViewControlleriPhone::updateRecordedTr2()
{
    std::string const path = strRecordingPathName();
    if (!path.empty()) {
        if (listView)
            listView->reloadData();
        sortBy(eHowToSort, isReverseSelf);
        std::int64_t row = getIndTrackByPath(path);
        if (row != -1) {
            selected = row;
            selectItem(row);
            std::weak_ptr<bool> alive = m_alive;
            // selectItemR is put off to a later turn of the main run loop, after the reload and
            // selection made here. The controller may be gone by then, so the flag is checked
            // first.
            fnd::RunLoop::main().post([this, alive] {
                auto flag = alive.lock();
                if (flag && *flag)
                    selectItemR();
            });
            if (addBookmarkButton)
                addBookmarkButton->setEnabled(true);
        }
    }
    // Cleared whether or not the row was found; otherwise the next updateTableItems could take up
    // the same file as a waiting import again.
    setStrRecordingPathName({});
    wasImport = false;
}

void VORNMP3MurmurcaseViewControlleriPhone::importTrack(std::string const& path, bool update)
{
    TrackPtr item;
    if (update) {
        item = findTrackByPath(path);
        // An update needs an existing row. Without one the method ends here, and the waiting path
        // and wasImport keep their values.
        if (!item)
            return;
    } else if (std::string ext = fnd::path::pathExtension(path); isRecordExtension(ext)) {
        std::string name = fnd::path::lastPathComponent(path);
        item = std::make_shared<TTrackrInfo>(name, fnd::path::deletingLastPathComponent(path), ext);
        i_files_categories.addObject(name, strCategoryName);
        i_files_categories.setCountAllTracks(i_files_categories.countAllTracks() + 1);
        storeCategories();
        i_files.push_back(item);
    }
    // item is null for a new file that is neither mp3 nor wav. Nothing is added then, but
    // updateRecordedTr2 still runs and clears the waiting path.
    if (item) {
        item->setSize(fileSizeOnDisk(item->getFileName()));
        item->setRecFlag(false);
        updateDurationRecordedTrack(*item);
    }
    updateRecordedTr2();
}

// Adds the file under the given category without sorting, reloading or selecting anything, so a
// caller has to bring the table up to date itself. Unlike importTrack it also takes over the
// creation date, which sort key 4 uses.
void VORNMP3MurmurcaseViewControlleriPhone::importTrackToCategory(std::string const& path, std::string const& category)
{
    std::string ext = fnd::path::pathExtension(path);
    if (!isRecordExtension(ext))
        return;
    std::string name = fnd::path::lastPathComponent(path);
    auto item = std::make_shared<TTrackrInfo>(name, fnd::path::deletingLastPathComponent(path), ext);
    i_files_categories.addObject(name, category);
    i_files_categories.setCountAllTracks(i_files_categories.countAllTracks() + 1);
    storeCategories();
    i_files.push_back(item);
    // Set before the duration is measured, since an item of size 0 would be skipped.
    item->setSize(fileSizeOnDisk(item->getFileName()));
    item->setRecFlag(false);
    if (auto attributes = fnd::FileManager::attributes(item->getFileName()))
        item->setCreationDate(attributes->creationDate);
    updateDurationRecordedTrack(*item);
}

// --- Clearing -------------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::clearList()
{
    i_files.clear();
    i_files.reserve(100);
}

void VORNMP3MurmurcaseViewControlleriPhone::refreshList()
{
    // Has to come first, because updateTrackList2 appends to whatever the list holds.
    clearList();
    updateTrackList2(strFolderName, strCategoryName);
    if (listView)
        listView->reloadData();
    if (editMode) {
        // The ticks belonged to the old rows. The array gets one "NO" for each row now in the
        // list, so that its indexes match the rows again.
        checksArray.assign(i_files.size(), "NO");
        // With the ticks gone, the button in the bar has to show the empty box again, in the
        // picture that suits the current skin.
        if (isCheckbox_button_ON) {
            if (auto item = navigationItem().rightBarButtonItem())
                item->setImage(ui::Image::named(skin_number == 1 ? "checkbox_off1.png" : "checkbox_off.png"));
            isCheckbox_button_ON = false;
        }
    }
    updateToolBar();
}
