/*
 * Asks a person questions through the desktop's notification service and hands the chosen button
 * to the main queue. `ask` records a Question and asks the service for its capabilities.
 * `onCapabilities` sends the notice, and `onNotified` ties the question to the notice number and
 * unique sender that took it. After that, only the ActionInvoked and NotificationClosed signals
 * from that sender answer or drop it. The question list, the match slots and the late-notice watch
 * are touched only with the connection held, through `bus_.use` or inside its callbacks. `watch`
 * must succeed before the listener is added, since attach gives up otherwise.
 */
#include "platform/linux/notification_questions.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/bus.h"
#include "platform/linux/console.h"
#include "platform/linux/freedesktop_notifier.h"
#include "platform/linux/notification_service.h"

namespace stillmoor::platform {
namespace {

using notification_service::kApplicationName;
using notification_service::kOwnerMatch;
using notification_service::kPath;
using notification_service::kService;
// Questions come from clicks; more than this waiting at once are not asked.
constexpr std::size_t kMostWaiting = 8;
// The service's reason for a notice the person closed.
constexpr std::uint32_t kDismissedByUser = 2;
// Sent as the "urgency" hint. Together with the expire timeout of 0 sent after it, the notice
// should stay until it is answered rather than lapse on the service's own.
constexpr std::uint8_t kCriticalUrgency = 2;

// Every callback registered here gets `this` as its userdata. The destructor releases all slots
// with the connection held, so no callback can run with it afterwards.
NotificationQuestions& questionsOf(void* self) { return *static_cast<NotificationQuestions*>(self); }

std::vector<std::string> buttonsOf(const Alert& alert) {
    // An alert without buttons gets one "OK", so both a press and a close by the person answer 0.
    return alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
}

std::string errorText(sd_bus_message* reply) {
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    // Prefers the error's message, then its name. A reply that carries no error, such as a good
    // reply with an unreadable notice number, gives "no answer".
    return error && error->message ? error->message : (error && error->name ? error->name : "no answer");
}

// A notice with one button per answer (its action key the button's index) that stays until it is
// answered.
int sendNotice(sd_bus* bus, sd_bus_slot** slot, const Alert& alert, bool bodyMarkup, sd_bus_message_handler_t handler,
               void* userdata) {
    // Builds Notify's arguments in order: application name, replaces id 0 (a new notice), no icon,
    // title, body, action pairs, hints and expire timeout 0. For buttons {"Yes","No"} the actions
    // are "0","Yes","1","No".
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, kService, kPath, kService, "Notify");
    if (r < 0) return r;
    MessagePtr call(raw);
    const std::string title = busText(alert.title);
    // The body is escaped only for a service that reads markup, so its text shows literally there
    // and stays plain elsewhere.
    const std::string body = bodyMarkup ? escapedMarkup(busText(alert.message)) : busText(alert.message);
    if ((r = sd_bus_message_append(call.get(), "susss", kApplicationName, std::uint32_t{0}, "", title.c_str(),
                                   body.c_str())) < 0 ||
        (r = sd_bus_message_open_container(call.get(), 'a', "s")) < 0)
        return r;
    const auto buttons = buttonsOf(alert);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if ((r = sd_bus_message_append(call.get(), "ss", std::to_string(i).c_str(), busText(buttons[i]).c_str())) < 0)
            return r;
    }
    if ((r = sd_bus_message_close_container(call.get())) < 0 ||
        (r = sd_bus_message_append(call.get(), "a{sv}", 1, "urgency", "y", kCriticalUrgency)) < 0 ||
        (r = sd_bus_message_append(call.get(), "i", std::int32_t{0})) < 0)
        return r;
    // A timeout of 0 leaves sd-bus its default call timeout. The reply is found again by the slot
    // stored in `slot`.
    return sd_bus_call_async(bus, slot, call.get(), handler, userdata, 0);
}

// The button a reply's action key names; none for another key (as "default", a click on the notice
// itself).
std::optional<int> buttonOfKey(std::string_view key, std::size_t buttons) {
    // At most two digits, so indices run from 0 to 99. For 3 buttons, "2" gives 2, while "3", "12"
    // and "default" give none.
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
                                                                     const Clock& clock, std::string& error) {
    // The constructor is private, so `new` is used in place of make_unique.
    std::unique_ptr<NotificationQuestions> questions(new NotificationQuestions(bus, main, clock));
    // Matches are added synchronously here, so a failure is known and returned before the object
    // is handed out.
    int r = bus.use([&](sd_bus* raw) { return questions->watch(raw, true); });
    if (r < 0) {
        error = "cannot watch the notification service's answers: " + BusError().text(r);
        return nullptr;
    }
    auto* self = questions.get();
    // The listener runs on the bus's own thread with the connection held. A lost connection drops
    // every question, a reconnection sets the matches up again asynchronously, and each tick
    // expires old questions.
    questions->listener_ = bus.listen({
        .lost = [self] { self->dropAll("the session bus connection was lost"); },
        .reconnected =
            [self](sd_bus* raw) {
                // Whatever it cannot watch now it never will: the answers are then not taken.
                if (int result = self->watch(raw, false); result < 0) {
                    printConsoleLine("Alerts: cannot watch the notification service's answers: " +
                                     BusError().text(result));
                }
            },
        .tick = [self](sd_bus* raw) { self->expire(raw); },
    });
    return questions;
}

NotificationQuestions::~NotificationQuestions() {
    // The listener goes first, so no tick or reconnection runs during teardown. The list and slots
    // are then released with the connection held, so no handler runs at the same time.
    bus_.unlisten(listener_);
    bus_.use([&](sd_bus*) {
        questions_.clear();
        late_.forget();
        actionInvoked_.reset();
        closed_.reset();
        ownerChanged_.reset();
    });
}

// Each slot is kept as soon as its match is added, so a later failure returns its error with the
// earlier matches still in place.
int NotificationQuestions::watch(sd_bus* bus, bool waitForTheBus) {
    sd_bus_slot* invoked = nullptr;
    sd_bus_slot* closed = nullptr;
    sd_bus_slot* owner = nullptr;
    // Only what the service's present owner sends: the bus tells senders apart, and each answer is
    // held to the owner that showed the notice as well.
    int r = waitForTheBus
                ? sd_bus_match_signal(bus, &invoked, kService, kPath, kService, "ActionInvoked", onActionInvoked, this)
                : sd_bus_match_signal_async(bus, &invoked, kService, kPath, kService, "ActionInvoked", onActionInvoked,
                                            nullptr, this);
    if (r < 0) return r;
    actionInvoked_.reset(invoked);
    r = waitForTheBus
            ? sd_bus_match_signal(bus, &closed, kService, kPath, kService, "NotificationClosed", onClosed, this)
            : sd_bus_match_signal_async(bus, &closed, kService, kPath, kService, "NotificationClosed", onClosed,
                                        nullptr, this);
    if (r < 0) return r;
    closed_.reset(closed);
    r = waitForTheBus ? sd_bus_add_match(bus, &owner, kOwnerMatch, onOwnerChanged, this)
                      : sd_bus_add_match_async(bus, &owner, kOwnerMatch, onOwnerChanged, nullptr, this);
    if (r < 0) return r;
    ownerChanged_.reset(owner);
    return late_.watch(bus);
}

void NotificationQuestions::ask(const Alert& alert, std::function<void(int)> answered) {
    bus_.use([&](sd_bus* bus) {
        // A question over the limit is printed as unanswered, and its `answered` is never called.
        if (questions_.size() >= kMostWaiting) {
            printConsoleLine(unansweredLine(alert, "too many questions wait for an answer"));
            return;
        }
        // The question starts with id 0 and no sender. `asked` starts its lifetime, which expiry
        // measures even while it is still being asked.
        auto question =
            questions_.insert(questions_.end(), Question{alert, std::move(answered), clock_.now(), {}, 0, nullptr});
        // The service is asked each time: one may start, or be replaced, while the agent runs.
        sd_bus_slot* slot = nullptr;
        // The question is known again in `onCapabilities` only by this call's slot, through
        // `questionOfCall`.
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
    // The size is read with the connection held, so it agrees with what the serving thread does
    // with the list.
    return bus_.use([&](sd_bus*) { return questions_.size(); });
}

void NotificationQuestions::dropAll(const std::string& reason) {
    // The slots are dropped with the lost connection, and `watch` adds them anew on reconnection.
    // Each question is printed as it is dropped.
    late_.forget();
    actionInvoked_.reset();
    closed_.reset();
    ownerChanged_.reset();
    while (!questions_.empty()) drop(questions_.begin(), reason);
}

void NotificationQuestions::expire(sd_bus* bus) {
    // `next` is taken before `drop` erases the current element. Erasing from a list leaves the
    // other iterators valid.
    for (auto question = questions_.begin(); question != questions_.end();) {
        auto next = std::next(question);
        // A call under way ends on its own, answered or timed out.
        if (question->id != 0 && expired(*question)) {
            closeNotice(bus, *question);
            drop(question, "nobody answered it in time");
        }
        question = next;
    }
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
    // An unreadable capability list counts as empty, so the service is then taken to offer no
    // buttons.
    const auto capabilities = readStrings(reply).value_or(std::vector<std::string>{});
    auto offers = [&](std::string_view name) {
        return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
    };
    if (!offers("actions")) {
        questions.dropUnasked(question, "the notification service offers no buttons");
        return 0;
    }
    sd_bus_slot* slot = nullptr;
    // The same question now waits on the Notify call, whose slot replaces the capabilities call's.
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
    const char* sender = sd_bus_message_get_sender(reply);
    // Id 0 is not a notice number, and without a sender no signal could be matched. Even so,
    // `late_` is given the reply so that a notice shown after all can be closed when it appears.
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &id) < 0 || id == 0 ||
        !sender) {
        questions.late_.lookOutFor(reply, alertLine(question->alert));
        questions.dropUnasked(question, "the notification service did not take it: " + errorText(reply));
        return 0;
    }
    question->id = id;
    question->sender = sender;
    // With no call under way and an id set, `expire` may now close the notice.
    question->call.reset();
    return 0;
}

int NotificationQuestions::onActionInvoked(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& questions = questionsOf(self);
    std::uint32_t id = 0;
    const char* key = nullptr;
    if (sd_bus_message_read(message, "us", &id, &key) < 0) return 0;
    auto question = questions.questionOfSignal(message, id);
    if (question == questions.questions_.end()) return 0;
    // A key that is not a button index, such as a click on the notice itself, leaves the question
    // waiting.
    if (auto button = buttonOfKey(key, buttonsOf(question->alert).size())) questions.answer(question, *button);
    return 0;
}

int NotificationQuestions::onClosed(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& questions = questionsOf(self);
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    if (sd_bus_message_read(message, "uu", &id, &reason) < 0) return 0;
    auto question = questions.questionOfSignal(message, id);
    if (question == questions.questions_.end()) return 0;
    // The last button answers: for {"Yes","No"} that is 1. Any other reason, such as the service's
    // own expiry, drops the question.
    if (reason == kDismissedByUser) {
        questions.answer(question, static_cast<int>(buttonsOf(question->alert).size()) - 1);
        return 0;
    }
    questions.drop(question, "it went away unanswered");
    return 0;
}

int NotificationQuestions::onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& questions = questionsOf(self);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // An empty `before` means the name just gained an owner, so no shown notice can belong to it.
    // Questions still being asked have an empty sender and never match here.
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || std::string_view(name) != kService ||
        !before || !*before)
        return 0;
    // A new owner numbers its notices afresh: none of the old one's may be taken for its own.
    for (auto question = questions.questions_.begin(); question != questions.questions_.end();) {
        auto next = std::next(question);
        if (question->sender == before) questions.drop(question, "the notification service that showed it has gone");
        question = next;
    }
    return 0;
}

std::list<NotificationQuestions::Question>::iterator NotificationQuestions::questionOfCall(sd_bus* bus) {
    // Inside a reply callback the current slot is that call's. Questions with no call under way
    // never match, because the lambda also requires a slot.
    sd_bus_slot* slot = sd_bus_get_current_slot(bus);
    return std::find_if(questions_.begin(), questions_.end(),
                        [slot](const Question& question) { return slot && question.call.get() == slot; });
}

std::list<NotificationQuestions::Question>::iterator NotificationQuestions::questionOfSignal(sd_bus_message* message,
                                                                                             std::uint32_t id) {
    const char* sender = sd_bus_message_get_sender(message);
    if (!sender || id == 0) return questions_.end();
    auto question = std::find_if(questions_.begin(), questions_.end(), [&](const Question& candidate) {
        return candidate.id == id && candidate.sender == sender;
    });
    // Expiry is checked on every signal too, so an answer that comes after the lifetime but before
    // the next tick is not taken.
    if (question == questions_.end() || !expired(*question)) return question;
    closeNotice(sd_bus_message_get_bus(message), *question);
    drop(question, "nobody answered it in time");
    return questions_.end();
}

bool NotificationQuestions::expired(const Question& question) const {
    // Either way: a clock set back must not keep a question for good.
    return std::fabs(clock_.now().secondsSince(question.asked)) >= kQuestionLifetime;
}

void NotificationQuestions::closeNotice(sd_bus* bus, const Question& question) {
    // The call goes to the unique name that showed the notice, so a newer owner is never asked to
    // close a number of its own.
    if (!bus) return;
    // Nothing waits for the answer: a service that has gone took its notice with it.
    sd_bus_call_method_async(bus, nullptr, question.sender.c_str(), kPath, kService, "CloseNotification", nullptr,
                             nullptr, "u", question.id);
}

void NotificationQuestions::answer(Questions::iterator question, int button) {
    // `answered` is moved into the task before the erase and runs later on `main`, not with the
    // connection held.
    main_.async([answered = std::move(question->answered), button] { answered(button); });
    questions_.erase(question);
}

void NotificationQuestions::drop(Questions::iterator question, const std::string& reason) {
    // Used once a question may have been shown. `dropUnasked` is used for one the service never
    // took, with the unanswered wording instead.
    printConsoleLine(alertLine(question->alert) + ": " + reason + ", so nothing is done");
    questions_.erase(question);
}

void NotificationQuestions::dropUnasked(Questions::iterator question, const std::string& reason) {
    printConsoleLine(unansweredLine(question->alert, reason));
    questions_.erase(question);
}

}  // namespace stillmoor::platform
