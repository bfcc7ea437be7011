/*
 * Answers usage questions by running shared::UsagePass over a UsageContext rebuilt from the
 * references the source holds. Between beginBuild and endBuild one pass answers every question.
 * Outside a build, each question makes a fresh pass, so a settings reload is seen at once. The
 * compiled patterns and last figures live in the UsageMemory the service passes in, so passes and
 * sources share them.
 */
#include "relay/connection_usage.h"

#include "shared/usage_queries.h"

namespace stillmoor::relay {
namespace {

class ConnectionUsage final : public UsageSource {
public:
    ConnectionUsage(const std::optional<shared::Settings>& settings, std::shared_ptr<shared::Database> helper,
                    std::shared_ptr<shared::Database> browser, std::string loginName, const platform::Clock& clock,
                    UsageMemory& memory)
        : settings_(settings),
          helper_(std::move(helper)),
          browser_(std::move(browser)),
          loginName_(std::move(loginName)),
          clock_(clock),
          memory_(memory) {}

    // Uses the build's pass when a build is open, otherwise a throwaway pass made for this
    // question alone.
    std::int64_t blockUsage(std::string_view blockName, std::string_view users, Date from, Date to) override {
        if (build_) return build_->blockUsage(blockName, users, from, to);
        return shared::UsagePass(context()).blockUsage(blockName, users, from, to);
    }

    std::int64_t continuousBlockUsage(std::string_view blockName, Date from, Date to,
                                      std::int64_t maximumSessionMinutes) override {
        if (build_) return build_->continuousBlockUsage(blockName, from, to, maximumSessionMinutes);
        return shared::UsagePass(context()).continuousBlockUsage(blockName, from, to, maximumSessionMinutes);
    }

    // The service reloads its settings only between builds.
    void beginBuild() override { build_.emplace(context()); }
    // After this, questions again each get their own pass and read the settings as they are then.
    void endBuild() override { build_.reset(); }

private:
    // The settings optional is read at each call, so a reload or removal shows; absent settings
    // give a null pointer. The pattern and figure pointers point into `memory_`, so a pass reads
    // and updates the shared memory.
    shared::UsageContext context() {
        shared::UsageContext context{clock_, settings_ ? &*settings_ : nullptr, helper_, browser_, loginName_};
        context.patterns = &memory_.patterns;
        context.lastFigures = &memory_.figures;
        return context;
    }

    // This references an optional the service owns and may reassign, and it must outlive the
    // source.
    const std::optional<shared::Settings>& settings_;
    std::shared_ptr<shared::Database> helper_;
    std::shared_ptr<shared::Database> browser_;
    std::string loginName_;
    const platform::Clock& clock_;
    UsageMemory& memory_;
    // This is set only between beginBuild and endBuild.
    std::optional<shared::UsagePass> build_;
};

}  // namespace

std::unique_ptr<UsageSource> makeConnectionUsage(const std::optional<shared::Settings>& settings,
                                                 std::shared_ptr<shared::Database> helper,
                                                 std::shared_ptr<shared::Database> browser, std::string loginName,
                                                 const platform::Clock& clock, UsageMemory& memory) {
    return std::make_unique<ConnectionUsage>(settings, std::move(helper), std::move(browser), std::move(loginName),
                                             clock, memory);
}

}  // namespace stillmoor::relay
