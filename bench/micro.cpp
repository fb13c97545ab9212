// Microbenchmarks of the pass's per-record and per-notice steps, without the
// system calls: what the program adds to each positioned read.
//
//   build/release/bench/bench_micro

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "files/ShortMessageFile.h"
#include "numbers/Numbers.h"
#include "rules/ConsoleLine.h"
#include "rules/Notice.h"

namespace {

using namespace vantelos;

// Text longer than the field is cut and shorter text is padded with blanks by assignField. The
// recipient goes in low byte first, so 300 would be stored as 0x2C, 0x01.
files::ShortMessageRecord recordOf(std::uint16_t recipient, std::string_view text) {
    files::ShortMessageRecord record;
    files::assignField(record.text(), text);
    record.recipient()[0] = static_cast<std::uint8_t>(recipient & 0xFF);
    record.recipient()[1] = static_cast<std::uint8_t>(recipient >> 8);
    // Counts the text before padding, capped at 160 so that it also fits the one byte.
    record.textLength() = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 160));
    return record;
}

// The driver's counting per record: the next single-precision index, made whole.
void BM_RecordIndexStep(benchmark::State& state) {
    float index = 1.0f;
    for (auto _ : state) {
        index = numbers::roundToSingle(static_cast<double>(index) + 1.0);
        benchmark::DoNotOptimize(numbers::roundToWhole32(index));
        // A float holds whole numbers exactly only up to 16777216; going back to 1 after a million
        // keeps each step a real step of 1.
        if (index > 1e6f) index = 1.0f;
    }
}
BENCHMARK(BM_RecordIndexStep);

// Argument 1 times a notice addressed to recipient 1, argument 0 an ordinary message to recipient
// 12.
void BM_IsIllegalLogonNotice(benchmark::State& state) {
    const auto record = state.range(0) != 0
                            ? recordOf(1, "* Illegal logon attempt! User #7   password failed")
                            : recordOf(12, "Are you coming to the sysop meeting on Friday?");
    for (auto _ : state) {
        // Letting the address escape keeps the compiler from working out the answer ahead from a
        // record it already knows.
        benchmark::DoNotOptimize(&record);
        benchmark::DoNotOptimize(rules::isIllegalLogonNotice(record));
    }
}
BENCHMARK(BM_IsIllegalLogonNotice)->ArgName("notice")->Arg(0)->Arg(1);

void BM_ExtractUserNumberText(benchmark::State& state) {
    const auto record = recordOf(1, "* Illegal logon attempt! User #7   password failed");
    for (auto _ : state) benchmark::DoNotOptimize(rules::extractUserNumberText(record.text()));
}
BENCHMARK(BM_ExtractUserNumberText);

// The text passes through DoNotOptimize in each round, so that a literal is not read once at
// compile time.
void BM_ReadLeadingNumber(benchmark::State& state, std::string_view text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(numbers::readLeadingNumber(text));
    }
}
BENCHMARK_CAPTURE(BM_ReadLeadingNumber, padded, std::string_view("7   "));
BENCHMARK_CAPTURE(BM_ReadLeadingNumber, suffix, std::string_view("12%x"));
BENCHMARK_CAPTURE(BM_ReadLeadingNumber, exponent, std::string_view("11E3"));

void BM_ConsoleLine(benchmark::State& state) {
    const bool toTerminal = state.range(0) != 0;
    // The hex escape ends at '[', so this is five characters: 7, ESC, [, 2, J. On a terminal the
    // last four clear the screen.
    const std::string_view text = "7\x1b[2J";
    for (auto _ : state) benchmark::DoNotOptimize(rules::consoleLine(text, toTerminal));
}
BENCHMARK(BM_ConsoleLine)->ArgName("terminal")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
