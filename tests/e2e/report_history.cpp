// e2e_report_history [ARGUMENT]...: `kelvaron` as it starts and runs, files
// handed over included, which at its end prints every history entry on
// standard output, one "PATH<TAB>SECONDS" line each in list order, so that a
// test can see what the history holds.
#include <cstdio>
#include <memory>

#include "app/application.h"
#include "app/program_main.h"
#include "duration/duration_text.h"

namespace {

class ReportHistoryAtTheEnd final : public kelvaron::app::Application {
public:
    ~ReportHistoryAtTheEnd() override {
        for (const kelvaron::ListDataRef& entry : HistoryList()) {
            std::printf(
                "%s\t%s\n", entry->Path().c_str(),
                kelvaron::FormatDuration(entry->PlayTime(), kelvaron::DisplayFormat::Seconds)
                    .c_str());
        }
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    return kelvaron::app::ProgramMain(argc, argv,
                                      [] { return std::make_unique<ReportHistoryAtTheEnd>(); });
}
