// The probe cycle on the window: Timer1Timer and probar run ProbeCycle over the window's
// controls.
#include "watchdog/MainWindow.h"

#include "platform/Application.h"
#include "platform/BmpAnimator.h"
#include "platform/Led.h"
#include "platform/Memo.h"
#include "platform/Scope.h"
#include "platform/Slider.h"
#include "platform/Timer.h"
#include "platform/TrayIcon.h"
#include "platform/WavePlayer.h"
#include "watchdog/FormStorage.h"
#include "watchdog/ProbeCycle.h"
#include "watchdog/ProbeSurface.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

// Stored values of the form storage, by index.
constexpr int kStoredPromping = 0;  // named "lpr"
constexpr int kStoredEcos = 1;
constexpr int kStoredRechazos = 2;

class WindowProbeSurface : public atalaya::ProbeSurface {
public:
    explicit WindowProbeSurface(TFMainAtalayaTCP& w) : w_(w) {}

    QString hostText(bool dns) const override { return dns ? w_.edDNS->text() : w_.edRouter->text(); }
    std::unique_ptr<atalaya::IIcmpClient> makeIcmpClient() override {
        return w_.icmpFactory ? w_.icmpFactory() : atalaya::makeIcmpClient();
    }

    void setLedColor(std::uint32_t argb) override { w_.LedTrack->setColor(argb); }
    QString showLogLine(const QString& eventText) override { return w_.showLogLine(eventText); }
    void setReplyStatusCaption(const QString& caption) override { w_.lerror->setText(caption); }
    void setResponseCaption(const QString& caption) override { w_.lpr->setText(caption); }
    void setRoundTripAverageCaption(const QString& caption) override { w_.lpromping->setText(caption); }
    void setFigureCaption(atalaya::FigureLabel label, const QString& caption) override {
        figureLabel(label)->setText(caption);
    }

    void addEchoLine(const QString& line) override { w_.RT->addLine(line); }
    void scrollEchoToEnd() override { w_.RT->scrollToEnd(); }
    void trimEchoLines(int lastLines) override { w_.RT->trimToLastLines(lastLines); }
    void addEventLine(const QString& line) override { w_.RTE->addLine(line); }
    void trimEventLines(int lastLines) override { w_.RTE->trimToLastLines(lastLines); }

    std::uint32_t probeIntervalMs() const override { return w_.Timer1->interval(); }
    void setProbeIntervalMs(std::int64_t ms) override { w_.Timer1->setInterval(ms); }
    void setProbeTimerEnabled(bool on) override { w_.Timer1->setEnabled(on); }

    int apagar() const override { return w_.slApagar->value(); }
    void resetOutageClock() override { w_.ttrack->setValue(0); }

    bool fileExists(const QString& name) const override { return QFileInfo::exists(name); }
    QString playerFileName() const override { return w_.Player->fileName(); }
    void setPlayerFileName(const QString& name) override { w_.Player->setFileName(name); }
    void playSound() override { w_.Player->play(); }

    void setTrayAnimate(bool on) override { w_.Ti->setAnimate(on); }
    void setTrayAnimateIntervalMs(std::uint32_t ms) override { w_.Ti->setAnimateInterval(ms); }
    void setBitmapAnimatorActive(bool on) override { w_.bmpa->setActive(on); }

    void setScopeActive(bool on) override { w_.Scope->setActive(on); }
    std::int32_t scopePosition(atalaya::ScopeTrace trace) const override {
        return w_.Scope->position(static_cast<int>(trace));
    }
    void setScopePosition(atalaya::ScopeTrace trace, std::int32_t pixelsAboveBottom) override {
        w_.Scope->setPosition(static_cast<int>(trace), pixelsAboveBottom);
    }
    int scopeRange() const override { return w_.Scope->maximum(); }

    void setStoredValues(double promping, std::int32_t ecos, std::int32_t rechazos) override {
        w_.FS->setStoredValue(kStoredPromping, promping);
        w_.FS->setStoredValue(kStoredEcos, ecos);
        w_.FS->setStoredValue(kStoredRechazos, rechazos);
    }

    void processMessages() override { atalaya::Application::processMessages(); }

private:
    QLabel* figureLabel(atalaya::FigureLabel label) const {
        switch (label) {
            case atalaya::FigureLabel::lVDNS: return w_.lVDNS;
            case atalaya::FigureLabel::LvRouter: return w_.LvRouter;
            case atalaya::FigureLabel::lVProm: return w_.lVProm;
            case atalaya::FigureLabel::lmaxbaud: return w_.lmaxbaud;
            case atalaya::FigureLabel::lprombaud: return w_.lprombaud;
        }
        return w_.lVDNS;
    }

    TFMainAtalayaTCP& w_;
};

}  // namespace

void TFMainAtalayaTCP::Timer1Timer() {
    WindowProbeSurface surface(*this);
    atalaya::ProbeCycle(u.probe, u.figures, surface).Timer1Timer();
}

void TFMainAtalayaTCP::probar() {
    WindowProbeSurface surface(*this);
    atalaya::ProbeCycle(u.probe, u.figures, surface).probar();
}
