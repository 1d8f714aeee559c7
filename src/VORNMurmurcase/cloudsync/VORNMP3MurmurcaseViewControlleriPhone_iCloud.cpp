// The main screen's iCloud mode: initializeiCloudAccess, switchOnToinitializeiCloudAccess, setupAndStartQuery,
// stopQuery, processFiles, updateFilesFromiCloud, getDeletedFullArray.
#include "VORNMurmurcase/cloudsync/ICloudFileList.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

std::shared_ptr<icloud::MetadataQuery> queryOf(std::shared_ptr<void> const& query)
{
    return std::static_pointer_cast<icloud::MetadataQuery>(query);
}

// Asks for the container off the main thread; `outcome` gets the answer on the main loop while the screen lives
// (the start-up asks from inside the screen's initialiser, before anyone holds it).
void checkContainer(C* screen, std::weak_ptr<bool> alive, std::function<void(C&, bool)> outcome)
{
    fnd::DispatchQueue::global().async([screen, alive, outcome] {
        bool const present = icloud::ubiquityContainerURL().has_value();
        fnd::DispatchQueue::main().async([screen, alive, outcome, present] {
            if (auto flag = alive.lock(); flag && *flag)
                outcome(*screen, present);
        });
    });
}

void fallBackToLocal(C& c)
{
    c.showAlert("", fnd::localized("iCloud not available"));
    c.setIsIcloud(false);
    fnd::UserDefaults::standard().setBool("isIcloud", false);
}

}

void C::initializeiCloudAccess()
{
    checkContainer(this, m_alive, [](C& c, bool present) {
        if (present) {
            c.strFolderName = LibraryLocations::getRootiCloudURL().value_or("");
            c.restoreCategories();
            c.setupAndStartQuery();
            return;
        }
        fallBackToLocal(c);
        c.restoreCategories();
        c.strFolderName = LibraryLocations::getRootLocalURL();
        c.sweepingCategories();
        c.updateTrackList2(c.strFolderName, c.strCategoryName);
    });
}

void C::switchOnToinitializeiCloudAccess()
{
    checkContainer(this, m_alive, [](C& c, bool present) {
        if (present)
            c.iCloudToOn();
        else
            fallBackToLocal(c);
    });
}

void C::setupAndStartQuery()
{
    stopQuery();
    auto started = std::make_shared<icloud::MetadataQuery>();
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, icloud::MetadataQuery::kDidFinishGathering,
                       [this](fnd::Notification const& n) { processFiles(n); }, started.get());
    center.addObserver(this, icloud::MetadataQuery::kDidUpdate,
                       [this](fnd::Notification const& n) { updateFilesFromiCloud(n); }, started.get());
    query = started;
    started->start();
}

void C::stopQuery()
{
    if (!query)
        return;
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(this, icloud::MetadataQuery::kDidFinishGathering);
    center.removeObserver(this, icloud::MetadataQuery::kDidUpdate);
    queryOf(query)->stop();
    query.reset();
}

void C::processFiles(fnd::Notification const&)
{
    if (!query)
        return;
    if (!iCloudActivity)
        iCloudActivity = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::WhiteLarge);
    iCloudActivity->setColor(ui::Color::whiteColor());
    iCloudActivity->setHidesWhenStopped(true);
    if (listView)
        iCloudActivity->setFrame(listView->frame());
    if (auto* v = view())
        v->addSubview(iCloudActivity);
    iCloudActivity->startAnimating();

    auto weak = weak_from_this();
    cloudsync::startICloudPass(queryOf(query), LibraryLocations::getRootiCloudURL().value_or(""),
                               cloudsync::ICloudPass::Gathering, iCloudFiles, mutexCloud(),
                               [weak](cloudsync::ICloudLists lists) {
        auto self = std::static_pointer_cast<C>(weak.lock());
        if (!self)
            return;
        self->iCloudFiles = lists.files;
        self->iCloudDeletedFiles = lists.deletedFiles;
        self->iCloudBookmarksFiles = lists.bookmarksFiles;
        self->iCloudBookmarksDataFiles = lists.bookmarksDataFiles;
        self->iCloudDeletedDataFiles = lists.deletedDataFiles;
        self->i_files_categories.setCountAllTracks(std::int64_t(self->iCloudFiles->size()));
        self->sweepingCategories();
        self->updateTrackListiCloud(self->strFolderName, self->strCategoryName);
        if (self->iCloudActivity)
            self->iCloudActivity->stopAnimating();
        if (auto* table = self->trackList())
            table->reloadData();
    });
}

void C::updateFilesFromiCloud(fnd::Notification const&)
{
    // While anything records or plays the change is dropped; the next change after the stop rebuilds the lists.
    if (!query || !isStopState())
        return;
    auto weak = weak_from_this();
    // FIXME: the shown list is brought into line with the new lists by the record list upkeep, not built yet.
    cloudsync::startICloudPass(queryOf(query), LibraryLocations::getRootiCloudURL().value_or(""),
                               cloudsync::ICloudPass::Update, iCloudFiles, mutexCloud(),
                               [weak](cloudsync::ICloudLists lists) {
        auto self = std::static_pointer_cast<C>(weak.lock());
        if (!self)
            return;
        self->iCloudFiles = lists.files;
        self->iCloudDeletedFiles = lists.deletedFiles;
        self->iCloudBookmarksFiles = lists.bookmarksFiles;
        self->iCloudBookmarksDataFiles = lists.bookmarksDataFiles;
        self->iCloudDeletedDataFiles = lists.deletedDataFiles;
    });
}

std::vector<std::string> C::getDeletedFullArray() const
{
    return cloudsync::fullPaths(iCloudDeletedFiles);
}
