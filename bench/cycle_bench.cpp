// Cost of one scaling cycle (refresh, every one of the 152 channels enabled
// and scaled, publish) against its floor: the same two locked 2000-byte
// copies alone. Works on real segments and semaphores, so run it inside the
// sandbox: build-X/sandbox build-X/bench/cycle_bench
// The last lines give each cycle's time as a ratio to the copies alone.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands/exchange_report.h"
#include "commands/scaling_loop.h"
#include "exchange/image.h"
#include "exchange/memory.h"
#include "logger_exchange.h"

namespace {

using namespace linear;

// What one run of the loop holds: the exchange memory, its inputs, and the
// plan with its working image.
struct bench_loop {
    exchange_memory memory;
    scaling_inputs in;
    scaling_plan plan;
};
bench_loop loop;
bool attached = false;

// Every channel in use, every satellite an analog one, every channel
// enabled with ranges of its own; the cells in float or integer form.
void configure(bool float_cells) {
    if (!attached) {
        fixture::open_logger_side();
        shmget(server_segment_key, segment_size, IPC_CREAT | 0666);  // so that attaching prints nothing
        const attach_result r = attach_exchange_memory(end_on_exchange_failure);
        attached = r.status == attach_status::ok;
        loop.memory = r.memory;
    }
    scaling_inputs &in = loop.in;
    in.flag.number = float_cells ? 1 : 0;
    for (int m = 0; m < slot_count; ++m)
        for (int n = 0; n < channels_per_module; ++n) in.slots.channels_sl_operating_mode[m][n] = 1;
    for (int s = 0; s < sat_count; ++s) {
        in.sats.sat_id[s] = static_cast<unsigned char>(s + 1);
        in.sats.sat_type[s] = s % 2 ? PT100_N : AI_N;
        in.sats.sat_float_array[s] = float_cells ? 1 : 0;
        for (int n = 0; n < channels_per_module; ++n) in.sats.sat_ch_mode[s][n] = 1;
    }
    linear_settings &settings = in.settings;
    for (int k = 0; k < channel_count; ++k) {
        settings.in_min[k] = static_cast<float>(k % 5);
        settings.in_max[k] = 2000.0f + static_cast<float>(k);
        settings.out_min[k] = -10.0f;
        settings.out_max[k] = 100.0f + 3.0f * static_cast<float>(k);
        settings.ch_en[k] = 1;
    }
    const int scaled = plan_scaling(loop.plan, in);
    if (scaled != channel_count) std::fprintf(stderr, "only %d channels scaled\n", scaled);

    fixture::cell_forms forms;
    forms.slot_float = float_cells;
    for (bool &f : forms.sat_float) f = float_cells;
    unsigned char image[fixture::image_size];
    fixture::sequence_image(12345, forms, image);
    fixture::write_t_image(image);
}

void copies_only(benchmark::State &state) {
    configure(true);
    for (auto _ : state) {
        loop.memory.refresh_from_t(loop.plan.image);
        loop.memory.publish(loop.plan.image);
        benchmark::ClobberMemory();
    }
}

void cycle_float_cells(benchmark::State &state) {
    configure(true);
    for (auto _ : state) {
        scaling_cycle(loop.memory, loop.plan);
        benchmark::ClobberMemory();
    }
    state.counters["channels"] = channel_count;
}

void cycle_integer_cells(benchmark::State &state) {
    configure(false);
    for (auto _ : state) {
        scaling_cycle(loop.memory, loop.plan);
        benchmark::ClobberMemory();
    }
    state.counters["channels"] = channel_count;
}

BENCHMARK(copies_only);
BENCHMARK(cycle_float_cells);
BENCHMARK(cycle_integer_cells);

// Keeps the console output and remembers each benchmark's time per cycle:
// the mean over repetitions when there are repetitions, else the one run.
struct ratio_reporter : benchmark::ConsoleReporter {
    std::map<std::string, double> single, mean;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration) single[name] = r.GetAdjustedRealTime();
            else if (r.aggregate_name == "mean") mean[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ns(const std::string &name) const {
        const auto m = mean.find(name);
        if (m != mean.end()) return m->second;
        const auto s = single.find(name);
        return s != single.end() ? s->second : 0;
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double base = reporter.ns("copies_only");
    if (base <= 0) return 0;
    for (const char *name : {"cycle_float_cells", "cycle_integer_cells"})
        if (reporter.ns(name) > 0) std::printf("ratio %s / copies_only: %.2f\n", name, reporter.ns(name) / base);
    return 0;
}
