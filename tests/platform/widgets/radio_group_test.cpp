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
    };
    const std::vector<Step> steps = {
        {"code write", [&] { group.setItemIndex(3); }, 3, 0},
        {"code clear", [&] { group.setItemIndex(-1); }, -1, 0},
        {"arrow with nothing selected", [&] {
             group.item(0)->setFocus();
             QTest::keyClick(group.item(0), Qt::Key_Down);
         }, -1, 0},
        {"mouse click", [&] { QTest::mouseClick(group.item(1), Qt::LeftButton); }, 1, 1},
        {"arrow moves the selection", [&] { QTest::keyClick(group.item(1), Qt::Key_Down); }, 2, 2},
        {"click on the selected item", [&] { QTest::mouseClick(group.item(2), Qt::LeftButton); }, 2, 3},
        {"code write after input", [&] { group.setItemIndex(0); }, 0, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(group.itemIndex(), step.index);
        EXPECT_EQ(clicks, step.clicks);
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
