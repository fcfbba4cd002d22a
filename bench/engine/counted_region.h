// Instructions of stretches of the calling thread's work, counted by callgrind when a benchmark
// runs under it with collection off (`valgrind --tool=callgrind --collect-atstart=no`, as
// bench/callgrind_regions.sh runs it): collection is switched on for the stretch alone and its
// count dumped under its label, so neither the benchmark's own bookkeeping nor another thread (a
// fake exchange serving the requests) is counted. Outside valgrind it does nothing.
//
// A label is "<row>:<side> per=<units>": the script sums each row's sides over their dumps and
// divides by the units (tasks, rows) they name; a side measured in two stretches names its units
// in one of them and "per=0" in the other. Stretches do not nest: callgrind only switches
// collection over, so a stretch inside another would count what lies around it; one made while
// another is open counts nothing.
#pragma once

#include <string>
#include <utility>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VANTOREL_BENCH_CALLGRIND 1
#endif

namespace bench {

inline bool UnderCallgrind() {
#ifdef VANTOREL_BENCH_CALLGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

// `normal` iterations, or `counted` under callgrind, where every iteration is some fifty times
// slower and the instructions of a few are as good as those of many.
inline int Runs(int normal, int counted) { return UnderCallgrind() ? counted : normal; }

class CountedRegion {
public:
    CountedRegion(std::string row, const char* side, long units)
        : m_label(std::move(row) + ":" + side + " per=" + std::to_string(units)),
          m_counting(UnderCallgrind() && !Open()) {
        if (!m_counting) return;
        Open() = true;
#ifdef VANTOREL_BENCH_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
#endif
    }
    ~CountedRegion() {
        if (!m_counting) return;
#ifdef VANTOREL_BENCH_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(m_label.c_str());
#endif
        Open() = false;
    }
    CountedRegion(const CountedRegion&) = delete;
    CountedRegion& operator=(const CountedRegion&) = delete;

private:
    static bool& Open() {
        thread_local bool open = false;
        return open;
    }

    std::string m_label;
    bool m_counting;
};

}  // namespace bench
