// A small record list screen built the way the app's screens are, and tested the way a person uses it: a
// navigation controller with a table of records, a volume slider, a delete confirmation and a fade.
#include "UiTest.h"

using namespace ui;
using ui_test::UiTest;

namespace {

// Plays every role for its own table and alert, with records, selected and volume as the state
// that the views are filled from. A tap sets selected, which then decides row height, share button
// and what the trash button deletes. The views keep a plain pointer to the screen, so it must live
// as long as they can call it.
class RecordListScreen : public ViewController, public TableViewDataSource, public TableViewDelegate, public AlertViewDelegate {
public:
    std::vector<std::string> records { "Lecture 1.mp3", "Lecture 2.mp3", "Interview.wav", "Memo.mp3" };
    // An index into records, or -1 for no selection. It has to be reset when rows move, as it
    // would otherwise name another record.
    std::int64_t selected = -1;
    // Runs from 1 to 2, the slider's limits, and is shown as 0% to 100%.
    float volume = 1.5f;
    std::shared_ptr<TableView> listView;
    std::shared_ptr<Slider> volumeSlider;
    std::shared_ptr<Label> volumeValueLable;

    void loadView() override
    {
        auto root = make<View>(Screen::main().bounds());
        root->setBackgroundColor(Color::blackColor());
        listView = make<TableView>(Rect { 0, 60, 320, 300 });
        listView->setName("listView");
        listView->setDataSource(this);
        listView->setDelegate(this);
        volumeSlider = make<Slider>(Rect { 20, 10, 200, 31 });
        volumeSlider->setName("volumeSlider");
        volumeSlider->setMinimumValue(1);
        volumeSlider->setMaximumValue(2);
        // The cast is sound because this handler is added to the slider alone.
        volumeSlider->addTarget(this, [this](Control& c) { volumeChanged(static_cast<Slider&>(c)); }, ValueChanged);
        volumeValueLable = make<Label>(Rect { 230, 10, 80, 31 });
        volumeValueLable->setName("volumeValueLable");
        root->addSubview(listView);
        root->addSubview(volumeSlider);
        root->addSubview(volumeValueLable);
        setView(root);
    }

    void viewDidLoad() override
    {
        setTitle("Records");
        auto trash = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Trash, [this](BarButtonItem&) { askDelete(); });
        trash->setName("deleteButton");
        navigationItem().setRightBarButtonItem(trash);
    }

    void viewWillAppear(bool) override
    {
        // The slider is filled here and not in loadView, so each appearance shows the stored
        // volume. The label is then updated directly and need not wait for a change event.
        volumeSlider->setValue(volume);
        showVolume();
    }

    void volumeChanged(Slider& s)
    {
        volume = s.value();
        showVolume();
    }

    void showVolume()
    {
        // The part above 1 becomes a percentage, cut and not rounded: 1.5 gives 50%, and 1.759
        // would give 75%.
        volumeValueLable->setText(std::to_string(int((volumeSlider->value() - 1) * 100)) + "%");
    }

    void askDelete()
    {
        // Without this, -1 would turn into a huge index into records.
        if (selected < 0)
            return;
        auto alert = make<AlertView>("Confirmation", "Delete \"" + records[std::size_t(selected)] + "\"?", this, "Cancel",
                                     std::vector<std::string> { "Delete" });
        // Marks the alert so that clickedButtonAtIndex can tell it from others with the same
        // delegate.
        alert->setTag(3);
        alert->show();
    }

    void clickedButtonAtIndex(AlertView& alert, std::int64_t index) override
    {
        if (alert.tag() != 3 || index == alert.cancelButtonIndex())
            return;
        // Needs selected to be a valid row still, which askDelete checked before it showed the
        // alert.
        records.erase(records.begin() + selected);
        // Reset before the reload. Otherwise the record that moves up into this place would be
        // drawn tall and with its share button.
        selected = -1;
        listView->reloadData();
    }

    std::int64_t numberOfRows(TableView&, std::int64_t) override { return std::int64_t(records.size()); }

    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath p) override
    {
        auto cell = table.dequeueReusableCell("ViewCell");
        // The share button is added only to a new cell. A reused one brings its own, and adding
        // another would stack them.
        if (!cell) {
            cell = make<TableViewCell>(CellStyle::Default, "ViewCell");
            // Placed at y = 50, below the normal 44 point row, so it has room only in a selected
            // row of 88.
            auto share = make<Button>(Rect { 10, 50, 30, 30 });
            share->setTag(9);
            share->setImage(Image::named(Image::imageName("share", true)));
            cell->contentView().addSubview(share);
        }
        cell->textLabel().setText(records[std::size_t(p.row)]);
        // Set in both directions, because a reused cell still has the state of the row it showed
        // before.
        cell->viewWithTag(9)->setHidden(p.row != selected);
        return cell;
    }

    double heightForRow(TableView&, IndexPath p) override { return p.row == selected ? 88 : 44; }

    void didSelectRow(TableView& table, IndexPath p) override
    {
        selected = p.row;
        // An empty update block makes the table ask for the heights again, which opens up the
        // selected row without a reload.
        table.beginUpdates();
        table.endUpdates();
        // The selected row's share button fades in.
        if (auto* share = table.cellForRow(p)->viewWithTag(9)) {
            // Shown and made transparent before the animation, which gives the fade its start
            // value.
            share->setHidden(false);
            share->setAlpha(0);
            View::animate(0.7, [share] { share->setAlpha(1); }, [share](bool) { share->setAlpha(1); });
        }
    }
};

class UiDemoScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        screen = make<RecordListScreen>();
        nav = make<NavigationController>(screen);
        window = make<Window>();
        window->setRootViewController(nav);
        // Showing the window is what loads the screen and fills the slider, so the tests start
        // with everything in place.
        window->makeKeyAndVisible();
    }

    // Looks a view up by name and type, and a failure prints the name. EXPECT is used because
    // ASSERT can only return from a void function.
    template <typename T> T& outlet(std::string const& name)
    {
        auto* v = window->viewNamedAs<T>(name);
        EXPECT_NE(v, nullptr) << name;
        return *v;
    }

    std::shared_ptr<RecordListScreen> screen;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<Window> window;
};

}

TEST_F(UiDemoScreenTest, ShowsTheRecordsBelowTheBarWithTheVolume)
{
    EXPECT_EQ(screen->view()->frame().y(), 64);
    EXPECT_EQ(nav->navigationBar().titleLabel().text(), "Records");
    EXPECT_EQ(outlet<Label>("volumeValueLable").text(), "50%");
    auto& list = outlet<TableView>("listView");
    // Four rows of 44 take 176 of the list's 300 points, so each record is visible.
    EXPECT_EQ(list.visibleCells().size(), 4u);
    EXPECT_EQ(list.cellForRow(IndexPath::make(2))->textLabel().text(), "Interview.wav");
}

TEST_F(UiDemoScreenTest, TappingARowExpandsItAndFadesItsButtonIn)
{
    auto& list = outlet<TableView>("listView");
    EXPECT_TRUE(tapRow(list, IndexPath::make(1)));
    EXPECT_EQ(screen->selected, 1);
    // Row 1 grows to 88, and row 2 therefore starts at 44 + 88 = 132 instead of 88.
    EXPECT_EQ(list.rectForRow(IndexPath::make(1)).height(), 88);
    EXPECT_EQ(list.rectForRow(IndexPath::make(2)).y(), 44 + 88);
    auto* share = list.cellForRow(IndexPath::make(1))->viewWithTag(9);
    EXPECT_FALSE(share->isHidden());
    EXPECT_EQ(share->alpha(), 1);   // the end value at once
    EXPECT_EQ(View::animationsInFlight(), 1);
    // Exactly the length of the fade, after which no animation is left.
    run(0.7);
    EXPECT_EQ(View::animationsInFlight(), 0);
    EXPECT_TRUE(list.cellForRow(IndexPath::make(0))->viewWithTag(9)->isHidden());
}

TEST_F(UiDemoScreenTest, DraggingTheVolumeSliderUpdatesTheLabel)
{
    EXPECT_TRUE(dragSlider(outlet<Slider>("volumeSlider"), 1.75f));
    // The label cuts off the fraction, so "75%" needs at least 1.75, while the check below allows
    // 0.01 either way.
    EXPECT_EQ(outlet<Label>("volumeValueLable").text(), "75%");
    EXPECT_NEAR(screen->volume, 1.75f, 0.01);
}

TEST_F(UiDemoScreenTest, DeletingAsksFirstAndCancelKeepsTheRecord)
{
    auto& list = outlet<TableView>("listView");
    tapRow(list, IndexPath::make(2));
    EXPECT_TRUE(tap(outlet<View>("deleteButton")));
    ASSERT_NE(Alert::topmost(), nullptr);
    EXPECT_EQ(Alert::topmost()->alertMessage(), "Delete \"Interview.wav\"?");
    EXPECT_TRUE(pressAlertButton("Cancel"));
    EXPECT_EQ(list.numberOfRows(0), 4);

    // Cancel left the selection in place, so the button asks again without another tap on the row.
    tap(outlet<View>("deleteButton"));
    EXPECT_TRUE(pressAlertButton("Delete"));
    EXPECT_EQ(list.numberOfRows(0), 3);
    // "Memo.mp3" was row 3 and has moved up into the gap.
    EXPECT_EQ(list.cellForRow(IndexPath::make(2))->textLabel().text(), "Memo.mp3");
    EXPECT_EQ(Alert::topmost(), nullptr);
}

TEST_F(UiDemoScreenTest, TheTreeDumpShowsWhatAPersonSees)
{
    tapRow(outlet<TableView>("listView"), IndexPath::make(0));
    auto dump = dumpTree(*window);
    EXPECT_EQ(dump["class"].stringValue(), "Window");
    auto slider = findInDump(dump, "volumeSlider");
    EXPECT_EQ(slider["class"].stringValue(), "Slider");
    EXPECT_DOUBLE_EQ(slider["value"].doubleValue(), 1.5);
    EXPECT_EQ(slider["frame"].at(0).doubleValue(), 20);
    EXPECT_TRUE(slider["enabled"].boolValue());
    auto label = findInDump(dump, "volumeValueLable");
    EXPECT_EQ(label["text"].stringValue(), "50%");
    auto list = findInDump(dump, "listView");
    // The second number of an entry is the row, here the tapped row 0.
    EXPECT_EQ(list["selectedRows"].at(0).at(1).intValue(), 0);
    // The parsed JSON is the same tree.
    auto parsed = fnd::Value::fromJson(dumpTreeJson(*window));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(findInDump(*parsed, "deleteButton")["class"].stringValue(), "BarButton");
    // A name that is not in the tree gives an empty value, which can be compared like any other.
    EXPECT_EQ(findInDump(*parsed, "nothing"), fnd::Value());
}
