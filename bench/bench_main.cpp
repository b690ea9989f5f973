// Benchmarks run with a QApplication on the offscreen platform, like the tests.
#include <QApplication>
#include <QLocale>
#include <benchmark/benchmark.h>

namespace {
// The offscreen platform says for every window that it cannot do what only a real screen does; the
// benchmarks' figures would drown in it.
QtMessageHandler g_previous = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!text.startsWith(QLatin1String("This plugin does not support")) && g_previous)
        g_previous(type, context, text);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_previous = qInstallMessageHandler(quietOffscreen);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
