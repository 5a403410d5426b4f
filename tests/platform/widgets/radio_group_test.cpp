// The radio group: its handler runs on user input only, through the event guard.
#include "platform/core/Errors.h"
#include "platform/widgets/RadioGroup.h"
#include "tests/support/SinkCapture.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace atalaya;
using atalaya::test::SinkCapture;

TEST(RadioGroup, FiresOnUserInputOnly) {
    RadioGroup group(QStringLiteral("Puerto serial"), {"1", "2", "3", "4", "5"});
    group.show();
    QApplication::setActiveWindow(&group);
    int clicks = 0;
    group.onClick = [&] { ++clicks; };
    EXPECT_EQ(group.title(), QStringLiteral("Puerto serial"));
    EXPECT_EQ(group.count(), 5);
    EXPECT_EQ(group.itemIndex(), -1);

    struct Step {
        const char* name;
        std::function<void()> act;
        int index;
        int clicks;
        int focused = -1;  // the item an arrow key leaves the focus on
    };
    const std::vector<Step> steps = {
        {"code write", [&] { group.setItemIndex(3); }, 3, 0},
        {"code clear", [&] { group.setItemIndex(-1); }, -1, 0},
        // An arrow key selects the next item and clicks it, selected or not the item it
        // leaves, and goes round at the ends: Down and Right forwards, Up and Left back.
        {"arrow with nothing selected", [&] {
             group.item(0)->setFocus();
             QTest::keyClick(group.item(0), Qt::Key_Down);
         }, 1, 1, 1},
        {"mouse click", [&] { QTest::mouseClick(group.item(3), Qt::LeftButton); }, 3, 2},
        {"arrow moves the selection", [&] { QTest::keyClick(group.item(3), Qt::Key_Down); }, 4, 3, 4},
        {"down from the last", [&] { QTest::keyClick(group.item(4), Qt::Key_Down); }, 0, 4, 0},
        {"up from the first", [&] { QTest::keyClick(group.item(0), Qt::Key_Up); }, 4, 5, 4},
        {"left", [&] { QTest::keyClick(group.item(4), Qt::Key_Left); }, 3, 6, 3},
        {"right", [&] { QTest::keyClick(group.item(3), Qt::Key_Right); }, 4, 7, 4},
        {"click on the selected item", [&] { QTest::mouseClick(group.item(4), Qt::LeftButton); }, 4, 8},
        {"code write after input", [&] { group.setItemIndex(0); }, 0, 8},
        {"alt and an arrow", [&] { QTest::keyClick(group.item(0), Qt::Key_Down, Qt::AltModifier); }, 0, 8},
        {"another key", [&] { QTest::keyClick(group.item(0), Qt::Key_2); }, 0, 8},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(group.itemIndex(), step.index);
        EXPECT_EQ(clicks, step.clicks);
        if (step.focused >= 0) {
            EXPECT_EQ(QApplication::focusWidget(), group.item(step.focused));
        }
    }
}

TEST(RadioGroup, HandlerExceptionGoesThroughTheGuard) {
    SinkCapture sink;
    RadioGroup group(QStringLiteral("Puerto serial"), {"1", "2"});
    group.show();
    group.onClick = [] { throw ERangeError(); };
    QTest::mouseClick(group.item(1), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_EQ(sink.messages, QStringList{"Range check error"});
}
