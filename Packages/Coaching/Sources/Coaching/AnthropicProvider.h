#pragma once

#include "Coaching/CoachingProvider.h"
#include "Coaching/FaultLibrary.h"
#include "Coaching/HttpTransport.h"
#include "SwingModel/CodingDeclarations.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace Coaching {

/// Where coaching questions go and how long an answer may take.
struct AnthropicService {
    static constexpr const char* defaultEndpoint = "https://api.anthropic.com/v1/messages";

    /// An https address whose path is "/v1/messages".
    std::string endpoint = defaultEndpoint;
    std::chrono::milliseconds timeout{180'000};
};

/// The Messages API of Anthropic, forced to answer through one reporting tool, `report_swing`.
/// Nothing is retried and nothing is kept between questions.
class AnthropicProvider final : public CoachingProvider {
public:
    static constexpr std::int64_t maxTokens = 8000;

    /// Throws std::invalid_argument for an endpoint that is not https or not "/v1/messages".
    AnthropicProvider(std::string key, std::shared_ptr<HttpTransport> session, FaultLibrary library,
                      AnthropicService service = {});

    SwingModel::CoachingReport report(const std::vector<CoachingContract::Frame>& frames,
                                      const CoachingContract::Facts& facts,
                                      const std::string& askedAt,
                                      std::stop_token stop) const override;

    SwingModel::CoachingReport sessionReport(const CoachingContract::SessionBrief& brief,
                                             const std::string& askedAt,
                                             std::stop_token stop) const override;

    /// Throws CoachingError `noKey` for an empty key and `unusableKey` for one holding a
    /// control character; callers may check a key before they accept a question.
    static void requireUsableKey(const std::string& key);

private:
    SwingModel::Json body(const std::vector<CoachingContract::Frame>& frames,
                          const CoachingContract::Facts& facts) const;
    SwingModel::Json body(const CoachingContract::SessionBrief& brief) const;
    SwingModel::Json tool(const std::optional<std::string>& viewToken) const;
    SwingModel::CoachingReport send(const SwingModel::Json& body, const std::string& askedAt,
                                    std::stop_token stop) const;
    SwingModel::CoachingReport decode(const std::string& reply, const std::string& askedAt) const;

    std::string key_;
    std::shared_ptr<HttpTransport> session_;
    FaultLibrary library_;
    AnthropicService service_;
};

} // namespace Coaching
