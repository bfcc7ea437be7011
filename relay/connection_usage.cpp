#include "relay/connection_usage.h"

namespace stillmoor::relay {
namespace {

// Stands in until the shared usage queries are available to the relays: no use recorded.
class ConnectionUsage final : public UsageSource {
public:
    std::int64_t blockUsage(std::string_view, std::string_view, Date, Date) override { return 0; }
    std::int64_t continuousBlockUsage(std::string_view, Date, Date, std::int64_t) override { return 0; }
};

}  // namespace

std::unique_ptr<UsageSource> makeConnectionUsage(const std::optional<Settings>&, Database&, Database&,
                                                 const platform::Paths&, const platform::Clock&) {
    return std::make_unique<ConnectionUsage>();
}

}  // namespace stillmoor::relay
