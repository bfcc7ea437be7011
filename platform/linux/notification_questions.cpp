#include "platform/linux/notification_questions.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/console.h"
#include "platform/linux/freedesktop_notifier.h"

namespace stillmoor::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kApplicationName = "Stillmoor Blocker";
// Questions come from clicks; more than this waiting at once are not asked.
constexpr std::size_t kMostWaiting = 8;
// The service's reason for a notice the person closed.
constexpr std::uint32_t kDismissedByUser = 2;
constexpr std::uint8_t kCriticalUrgency = 2;

NotificationQuestions& questionsOf(void* self) { return *static_cast<NotificationQuestions*>(self); }

std::vector<std::string> buttonsOf(const Alert& alert) {
    return alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
}

std::string errorText(sd_bus_message* reply) {
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    return error && error->message ? error->message : (error && error->name ? error->name : "no answer");
}

// A notice with one button per answer (its action key the button's index) that stays until it is
// answered.
int sendNotice(sd_bus* bus, sd_bus_slot** slot, const Alert& alert, bool bodyMarkup, sd_bus_message_handler_t handler,
               void* userdata) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, kService, kPath, kService, "Notify");
    if (r < 0) return r;
    MessagePtr call(raw);
    const std::string body = bodyMarkup ? escapedMarkup(alert.message) : alert.message;
    if ((r = sd_bus_message_append(call.get(), "susss", kApplicationName, std::uint32_t{0}, "", alert.title.c_str(),
                                   body.c_str())) < 0 ||
        (r = sd_bus_message_open_container(call.get(), 'a', "s")) < 0)
        return r;
    const auto buttons = buttonsOf(alert);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if ((r = sd_bus_message_append(call.get(), "ss", std::to_string(i).c_str(), buttons[i].c_str())) < 0) return r;
    }
    if ((r = sd_bus_message_close_container(call.get())) < 0 ||
        (r = sd_bus_message_append(call.get(), "a{sv}", 1, "urgency", "y", kCriticalUrgency)) < 0 ||
        (r = sd_bus_message_append(call.get(), "i", std::int32_t{0})) < 0)
        return r;
    return sd_bus_call_async(bus, slot, call.get(), handler, userdata, 0);
}

// The button a reply's action key names; none for another key (as "default", a click on the notice
// itself).
std::optional<int> buttonOfKey(std::string_view key, std::size_t buttons) {
    if (key.empty() || key.size() > 2) return std::nullopt;
    int index = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + (c - '0');
    }
    if (static_cast<std::size_t>(index) >= buttons) return std::nullopt;
    return index;
}

}  // namespace

std::unique_ptr<NotificationQuestions> NotificationQuestions::attach(ServedBus& bus, SerialQueue& main,
                                                                     std::string& error) {
    std::unique_ptr<NotificationQuestions> questions(new NotificationQuestions(bus, main));
    int r = bus.use([&](sd_bus* raw) {
        sd_bus_slot* invoked = nullptr;
        sd_bus_slot* closed = nullptr;
        // Only what the service itself sends: the bus tells senders apart.
        int result = sd_bus_match_signal(raw, &invoked, kService, kPath, kService, "ActionInvoked", onActionInvoked,
                                         questions.get());
        if (result < 0) return result;
        questions->actionInvoked_.reset(invoked);
        result = sd_bus_match_signal(raw, &closed, kService, kPath, kService, "NotificationClosed", onClosed,
                                     questions.get());
        if (result < 0) return result;
        questions->closed_.reset(closed);
        return 0;
    });
    if (r < 0) {
        error = "cannot watch the notification service's answers: " + BusError().text(r);
        return nullptr;
    }
    return questions;
}

NotificationQuestions::~NotificationQuestions() {
    bus_.use([&](sd_bus*) {
        questions_.clear();
        actionInvoked_.reset();
        closed_.reset();
    });
}

void NotificationQuestions::ask(const Alert& alert, std::function<void(int)> answered) {
    bus_.use([&](sd_bus* bus) {
        if (questions_.size() >= kMostWaiting) {
            printConsoleLine(unansweredLine(alert, "too many questions wait for an answer"));
            return;
        }
        auto question = questions_.insert(questions_.end(), Question{alert, std::move(answered), 0, nullptr});
        // The service is asked each time: one may start, or be replaced, while the agent runs.
        sd_bus_slot* slot = nullptr;
        int r = sd_bus_call_method_async(bus, &slot, kService, kPath, kService, "GetCapabilities", onCapabilities, this,
                                         "");
        if (r < 0) {
            dropUnasked(question, "no notification service: " + BusError().text(r));
            return;
        }
        question->call.reset(slot);
    });
}

std::size_t NotificationQuestions::waiting() {
    return bus_.use([&](sd_bus*) { return questions_.size(); });
}

int NotificationQuestions::onCapabilities(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& questions = questionsOf(self);
    sd_bus* bus = sd_bus_message_get_bus(reply);
    auto question = questions.questionOfCall(bus);
    if (question == questions.questions_.end()) return 0;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        questions.dropUnasked(question, "no notification service answers: " + errorText(reply));
        return 0;
    }
    const auto capabilities = readStrings(reply).value_or(std::vector<std::string>{});
    auto offers = [&](std::string_view name) {
        return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
    };
    if (!offers("actions")) {
        questions.dropUnasked(question, "the notification service offers no buttons");
        return 0;
    }
    sd_bus_slot* slot = nullptr;
    int r = sendNotice(bus, &slot, question->alert, offers("body-markup"), onNotified, self);
    if (r < 0) {
        questions.dropUnasked(question, "the notice could not be sent: " + BusError().text(r));
        return 0;
    }
    question->call.reset(slot);
    return 0;
}

int NotificationQuestions::onNotified(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& questions = questionsOf(self);
    auto question = questions.questionOfCall(sd_bus_message_get_bus(reply));
    if (question == questions.questions_.end()) return 0;
    std::uint32_t id = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &id) < 0 || id == 0) {
        questions.dropUnasked(question, "the notification service did not take it: " + errorText(reply));
        return 0;
    }
    question->id = id;
    question->call.reset();
    return 0;
}

int NotificationQuestions::onActionInvoked(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& questions = questionsOf(self);
    std::uint32_t id = 0;
    const char* key = nullptr;
    if (sd_bus_message_read(message, "us", &id, &key) < 0) return 0;
    auto question = questions.questionOfNotice(id);
    if (question == questions.questions_.end()) return 0;
    if (auto button = buttonOfKey(key, buttonsOf(question->alert).size())) questions.answer(question, *button);
    return 0;
}

int NotificationQuestions::onClosed(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& questions = questionsOf(self);
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    if (sd_bus_message_read(message, "uu", &id, &reason) < 0) return 0;
    auto question = questions.questionOfNotice(id);
    if (question == questions.questions_.end()) return 0;
    if (reason == kDismissedByUser) {
        questions.answer(question, static_cast<int>(buttonsOf(question->alert).size()) - 1);
        return 0;
    }
    printConsoleLine(alertLine(question->alert) + ": it went away unanswered, so nothing is done");
    questions.questions_.erase(question);
    return 0;
}

std::list<NotificationQuestions::Question>::iterator NotificationQuestions::questionOfCall(sd_bus* bus) {
    sd_bus_slot* slot = sd_bus_get_current_slot(bus);
    return std::find_if(questions_.begin(), questions_.end(),
                        [slot](const Question& question) { return slot && question.call.get() == slot; });
}

std::list<NotificationQuestions::Question>::iterator NotificationQuestions::questionOfNotice(std::uint32_t id) {
    return std::find_if(questions_.begin(), questions_.end(),
                        [id](const Question& question) { return id != 0 && question.id == id; });
}

void NotificationQuestions::answer(std::list<Question>::iterator question, int button) {
    main_.async([answered = std::move(question->answered), button] { answered(button); });
    questions_.erase(question);
}

void NotificationQuestions::dropUnasked(std::list<Question>::iterator question, const std::string& reason) {
    printConsoleLine(unansweredLine(question->alert, reason));
    questions_.erase(question);
}

}  // namespace stillmoor::platform
