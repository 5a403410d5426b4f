// The probe cycle on the window: Timer1Timer and probar run ProbeCycle over the window's
// controls.
#include "watchdog/MainWindow.h"

#include "platform/core/Timer.h"
#include "platform/settings/FormStorage.h"
#include "platform/sound/WavePlayer.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/BmpAnimator.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/Scope.h"
#include "platform/widgets/Slider.h"
#include "platform/widgets/TrayIcon.h"
#include "watchdog/ProbeCycle.h"
#include "watchdog/ProbeSurface.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

// Stored values of the form storage, by index.
constexpr int kStoredPromping = 0;  // named "lpr"
// The index of each stored value must match its name's place in the stored value names set in
// MainWindowSettings.cpp (lpr, ecos, rechazos), so that each figure is saved under its own name.
constexpr int kStoredEcos = 1;
constexpr int kStoredRechazos = 2;

// Adapts the window's controls to the ProbeSurface that ProbeCycle drives. It holds references
// only, so it is built on the stack for each call and must not outlive the window.
class WindowProbeSurface : public atalaya::ProbeSurface {
public:
    // The factory is held by reference to the window's own member, so a factory set through
    // setIcmpFactory is seen by the next cycle.
    WindowProbeSurface(TFMainAtalayaTCP& w, const atalaya::IcmpClientFactory& icmpFactory)
        : w_(w), form_(w.form()), icmpFactory_(icmpFactory) {}

    // A true dns flag reads the DNS host field; false reads the router field.
    QString hostText(bool dns) const override { return dns ? form_.edDNS->text() : form_.edRouter->text(); }
    // An empty factory falls back to the default client, so the probe always gets a client even
    // after setIcmpFactory is given an empty one.
    std::unique_ptr<atalaya::IIcmpClient> makeIcmpClient() override {
        return icmpFactory_ ? icmpFactory_() : atalaya::makeIcmpClient();
    }

    void setLedColor(std::uint32_t argb) override { form_.LedTrack->setColor(argb); }
    QString showLogLine(const QString& eventText) override { return w_.showLogLine(eventText); }
    void setReplyStatusCaption(const QString& caption) override { form_.lerror->setText(caption); }
    void setResponseCaption(const QString& caption) override { form_.lpr->setText(caption); }
    void setRoundTripAverageCaption(const QString& caption) override { form_.lpromping->setText(caption); }
    void setFigureCaption(atalaya::FigureLabel label, const QString& caption) override {
        figureLabel(label)->setText(caption);
    }

    void addEchoLine(const QString& line) override { form_.RT->addLine(line); }
    void scrollEchoToEnd() override { form_.RT->scrollToEnd(); }
    void trimEchoLines(int lastLines) override { form_.RT->trimToLastLines(lastLines); }
    void addEventLine(const QString& line) override { form_.RTE->addLine(line); }
    void trimEventLines(int lastLines) override { form_.RTE->trimToLastLines(lastLines); }

    // Timer1 is the probe timer, so these three calls set how often, and whether, Timer1Timer
    // runs.
    std::uint32_t probeIntervalMs() const override { return form_.Timer1->interval(); }
    void setProbeIntervalMs(std::int64_t ms) override { form_.Timer1->setInterval(ms); }
    void setProbeTimerEnabled(bool on) override { form_.Timer1->setEnabled(on); }

    // The power-off threshold in seconds. resetOutageClock zeroes ttrack, the same clock that
    // PowerCycle reads as its outage time.
    int apagar() const override { return form_.slApagar->value(); }
    void resetOutageClock() override { form_.ttrack->setValue(0); }

    bool fileExists(const QString& name) const override { return QFileInfo::exists(name); }
    QString playerFileName() const override { return form_.Player->fileName(); }
    void setPlayerFileName(const QString& name) override { form_.Player->setFileName(name); }
    void playSound() override { form_.Player->play(); }

    void setTrayAnimate(bool on) override { form_.Ti->setAnimate(on); }
    void setTrayAnimateIntervalMs(std::uint32_t ms) override { form_.Ti->setAnimateInterval(ms); }
    void setBitmapAnimatorActive(bool on) override { form_.bmpa->setActive(on); }

    void setScopeActive(bool on) override { form_.Scope->setActive(on); }
    // The trace enumerator doubles as the scope's trace index.
    std::int32_t scopePosition(atalaya::ScopeTrace trace) const override {
        return form_.Scope->position(static_cast<int>(trace));
    }
    void setScopePosition(atalaya::ScopeTrace trace, std::int32_t pixelsAboveBottom) override {
        form_.Scope->setPosition(static_cast<int>(trace), pixelsAboveBottom);
    }
    // The scope's maximum, the highest position a trace can take.
    int scopeRange() const override { return form_.Scope->maximum(); }

    // Only the stored values are set here; they reach the INI file with the next save of the form
    // storage.
    void setStoredValues(double promping, std::int32_t ecos, std::int32_t rechazos) override {
        form_.FS->setStoredValue(kStoredPromping, promping);
        form_.FS->setStoredValue(kStoredEcos, ecos);
        form_.FS->setStoredValue(kStoredRechazos, rechazos);
    }

    // Lets pending events run in mid-cycle. This is how an LED click can call Timer1Timer while a
    // cycle is still under way.
    void processMessages() override { atalaya::Application::processMessages(); }

private:
    // Each FigureLabel enumerator has its case; a value outside them falls back to lVDNS.
    QLabel* figureLabel(atalaya::FigureLabel label) const {
        switch (label) {
            case atalaya::FigureLabel::lVDNS: return form_.lVDNS;
            case atalaya::FigureLabel::LvRouter: return form_.LvRouter;
            case atalaya::FigureLabel::lVProm: return form_.lVProm;
            case atalaya::FigureLabel::lmaxbaud: return form_.lmaxbaud;
            case atalaya::FigureLabel::lprombaud: return form_.lprombaud;
        }
        return form_.lVDNS;
    }

    TFMainAtalayaTCP& w_;
    MainForm& form_;
    const atalaya::IcmpClientFactory& icmpFactory_;
};

}  // namespace

void TFMainAtalayaTCP::Timer1Timer() {
    // Called while a cycle is under way (the LED's click, run in a cycle's closing message
    // processing), it asks for one cycle once that one has ended, as a held firing does.
    if (probeCycles_.holds()) {
        form_.Timer1->holdFiring();
        return;
    }
    // While this guard lives, holds() is true, so Timer1's firings are held. When it goes at the
    // end of the call, onCycleEnded releases the held firing.
    const atalaya::ProbeCycleGate::Cycle underWay(probeCycles_);
    WindowProbeSurface surface(*this, icmpFactory_);
    // Probe and figure state live in state_, so ProbeCycle starts each cycle from where the last
    // one left off.
    atalaya::ProbeCycle(state_.probe, state_.figures, surface).Timer1Timer();
}

// This call does not pass through the cycle gate: it neither waits for a cycle under way nor marks
// one as under way.
void TFMainAtalayaTCP::probar() {
    WindowProbeSurface surface(*this, icmpFactory_);
    atalaya::ProbeCycle(state_.probe, state_.figures, surface).probar();
}
