#include <QCoreApplication>
#include <benchmark/benchmark.h>

// Qt's text codecs, timers and SQL drivers want an application object, so every benchmark
// binary starts from this main.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
