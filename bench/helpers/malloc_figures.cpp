// Loaded into the agent by a benchmark (LD_PRELOAD) to tell what malloc holds in use and from the
// system, which no file of /proc tells:
//   MALLOC_FIGURES_DIR  a folder; the helper makes the named pipe <pid>.ask in it, and each time
//                       something is written there and the pipe closed, writes <pid>.figures:
//                       "<asked> <in use> <held>" in bytes, where <asked> counts the asks so far.
// It answers on a thread of its own that takes no signal and runs only when asked, so the agent's
// processor time and its signals stay its own.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

char folder[4096];

void* answerAsks(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    char ask[4200];
    char figures[4200];
    char written[4200];
    const int pid = static_cast<int>(getpid());
    std::snprintf(ask, sizeof ask, "%s/%d.ask", folder, pid);
    std::snprintf(figures, sizeof figures, "%s/%d.figures", folder, pid);
    std::snprintf(written, sizeof written, "%s/%d.figures.new", folder, pid);
    if (mkfifo(ask, 0600) != 0) return nullptr;
    for (unsigned long asked = 1;; ++asked) {
        const int pipe = open(ask, O_RDONLY | O_CLOEXEC);
        if (pipe < 0) return nullptr;
        char drained[64];
        while (read(pipe, drained, sizeof drained) > 0) {}
        close(pipe);
        const struct mallinfo2 info = mallinfo2();
        FILE* out = std::fopen(written, "we");
        if (!out) continue;
        std::fprintf(out, "%lu %zu %zu\n", asked, info.uordblks + info.hblkhd, info.arena + info.hblkhd);
        std::fclose(out);
        std::rename(written, figures);
    }
}

__attribute__((constructor)) void startAnswering() {
    const char* named = std::getenv("MALLOC_FIGURES_DIR");
    if (!named || std::snprintf(folder, sizeof folder, "%s", named) >= static_cast<int>(sizeof folder)) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, answerAsks, nullptr) == 0) pthread_detach(thread);
}

}  // namespace
