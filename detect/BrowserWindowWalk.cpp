#include "detect/BrowserWindowWalk.h"

#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace {

using ElementPtr = std::shared_ptr<AccessibleElement>;

QString textOf(AccessibleElement& element, const QString& attribute) {
    return element.text(attribute).value_or(QString());
}

bool containsAny(const QString& text, const QStringList& parts) {
    for (const QString& part : parts) {
        if (text.contains(part)) {
            return true;
        }
    }
    return false;
}

// The browser's address bar names itself in its description.
bool isAddressBar(AccessibleElement& element) {
    static const QStringList words{"address", "адрес", "search or enter"};
    return containsAny(textOf(element, "AXDescription").toLower(), words);
}

const QString webAreaRole = QStringLiteral("AXWebArea");
const QString buttonRole = QStringLiteral("AXButton");
const QStringList pagesAndFields{webAreaRole, QStringLiteral("AXTextField"),
                                 QStringLiteral("AXComboBox")};

bool isTextField(const QString& role) {
    return role == QLatin1String("AXTextField") || role == QLatin1String("AXComboBox");
}

class Walk {
public:
    Walk(AccessibleElement& window, const WalkDeadline& deadline, int maxElements)
        : deadline_(deadline), maxElements_(maxElements), window_(window) {
        const QString document = textOf(window, "AXDocument");
        reading_.page = !document.isEmpty();
        reading_.room = MeetingRules::browserRoom(document);
    }

    BrowserWindowReading run();

private:
    // The window itself is no shared element of ours; hold it by address on the stack.
    struct Item {
        AccessibleElement* element;
        ElementPtr keep;
        bool insideMeet;
    };

    bool searchWindow();
    bool searchMeetPage(AccessibleElement& page);
    void walkWindow();
    void visit(const Item& item);
    void webArea(const Item& item);
    void button(AccessibleElement& element);
    void textField(AccessibleElement& element);
    QString roleOf(AccessibleElement& element);
    void adopt(const QString& address);
    void descend(const Item& item, bool insideMeet);

    const WalkDeadline& deadline_;
    const int maxElements_;
    AccessibleElement& window_;
    std::vector<Item> stack_;
    BrowserWindowReading reading_;
    int visited_ = 0;
};

// Where the browser cannot search its tree, or a search fails half way, the window is walked
// element by element from the start.
BrowserWindowReading Walk::run() {
    const BrowserWindowReading start = reading_;
    if (!searchWindow()) {
        reading_ = start;
        walkWindow();
    }
    return reading_;
}

// The same reading as the walk: the pages and the fields of the browser's own interface in the
// walk's order, each page's own fields skipped, then the Google Meet page's buttons.
bool Walk::searchWindow() {
    visited_ = 1;  // the window
    const auto found = window_.search(pagesAndFields, maxElements_ - visited_);
    if (!found) {
        return false;
    }
    visited_ += int(found->size());
    for (qsizetype i = 0; i < found->size(); ++i) {
        if (deadline_.passed()) {
            reading_.complete = false;
            break;
        }
        AccessibleElement& element = *found->at(i);
        const QString role = roleOf(element);
        if (role == webAreaRole) {
            reading_.page = true;
            // A page's own fields and frames follow it in the order of the walk.
            const auto inside = element.search(pagesAndFields, int(found->size() - i - 1));
            if (!inside) {
                return false;
            }
            i += inside->size();
            adopt(textOf(element, "AXURL"));
            if (reading_.room && reading_.room->provider == QLatin1String("Google Meet") &&
                !searchMeetPage(element)) {
                return false;
            }
        } else if (isTextField(role)) {
            textField(element);
        }
    }
    return true;
}

// Once the leave button is seen, the other buttons cannot change what the page says.
bool Walk::searchMeetPage(AccessibleElement& page) {
    const auto buttons = page.search({buttonRole}, maxElements_ - visited_);
    if (!buttons) {
        return false;
    }
    visited_ += int(buttons->size());
    for (const auto& each : *buttons) {
        if (reading_.leaveSeen) {
            break;
        }
        if (deadline_.passed()) {
            reading_.complete = false;
            break;
        }
        button(*each);
    }
    return true;
}

void Walk::walkWindow() {
    stack_.push_back({&window_, nullptr, false});
    int visited = 0;
    while (!stack_.empty() && visited < maxElements_) {
        if (deadline_.passed()) {
            reading_.complete = false;
            return;
        }
        const Item item = std::move(stack_.back());
        stack_.pop_back();
        ++visited;
        visit(item);
    }
}

void Walk::visit(const Item& item) {
    AccessibleElement& element = *item.element;
    const QString role = roleOf(element);
    if (role == webAreaRole) {
        webArea(item);
        return;
    }
    if (item.insideMeet && role == buttonRole) {
        button(element);
    } else if (!item.insideMeet && isTextField(role)) {
        textField(element);
    }
    descend(item, item.insideMeet);
}

// Other pages' contents are never walked: only the Google Meet page has buttons that matter.
void Walk::webArea(const Item& item) {
    reading_.page = true;
    adopt(textOf(*item.element, "AXURL"));
    if (reading_.room && reading_.room->provider == QLatin1String("Google Meet")) {
        descend(item, true);
    }
}

void Walk::button(AccessibleElement& element) {
    static const QStringList leave{"leave call",      "leave meeting",    "покинуть встречу",
                                   "завершить вызов", "завершить звонок", "покинуть звонок"};
    static const QStringList rejoin{"rejoin", "вернуться на встречу"};
    const QString label =
        (textOf(element, "AXTitle") + QLatin1Char(' ') + textOf(element, "AXDescription"))
            .toLower();
    reading_.leaveSeen = reading_.leaveSeen || containsAny(label, leave);
    reading_.rejoinSeen = reading_.rejoinSeen || containsAny(label, rejoin);
}

void Walk::textField(AccessibleElement& element) {
    if (isAddressBar(element)) {
        adopt(textOf(element, "AXValue"));
    }
}

// Every element has a role: one that cannot be read is a failed read.
QString Walk::roleOf(AccessibleElement& element) {
    const std::optional<QString> role = element.text("AXRole");
    if (!role) {
        reading_.complete = false;
    }
    return role.value_or(QString());
}

void Walk::adopt(const QString& address) {
    if (auto room = MeetingRules::browserRoom(address)) {
        reading_.room = std::move(room);
    }
}

// The first child is taken next.
void Walk::descend(const Item& item, bool insideMeet) {
    const auto children = item.element->elements("AXChildren");
    if (!children) {
        reading_.complete = false;
        return;
    }
    for (auto child = children->crbegin(); child != children->crend(); ++child) {
        if (*child) {
            stack_.push_back({child->get(), *child, insideMeet});
        }
    }
}

}  // namespace

BrowserWindowReading walkBrowserWindow(AccessibleElement& window, const WalkDeadline& deadline,
                                       int maxElements) {
    return Walk(window, deadline, maxElements).run();
}
