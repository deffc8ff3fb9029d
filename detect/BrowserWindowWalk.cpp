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

class Walk {
public:
    Walk(AccessibleElement& window, const WalkDeadline& deadline, int maxElements)
        : deadline_(deadline), maxElements_(maxElements), window_(window) {
        reading_.room = MeetingRules::browserRoom(textOf(window, "AXDocument"));
    }

    BrowserWindowReading run();

private:
    // The window itself is no shared element of ours; hold it by address on the stack.
    struct Item {
        AccessibleElement* element;
        ElementPtr keep;
        bool insideMeet;
    };

    void visit(const Item& item);
    void webArea(const Item& item);
    void button(AccessibleElement& element);
    void textField(AccessibleElement& element);
    void adopt(const QString& address);
    void descend(const Item& item, bool insideMeet);

    const WalkDeadline& deadline_;
    const int maxElements_;
    AccessibleElement& window_;
    std::vector<Item> stack_;
    BrowserWindowReading reading_;
};

BrowserWindowReading Walk::run() {
    stack_.push_back({&window_, nullptr, false});
    int visited = 0;
    while (!stack_.empty() && visited < maxElements_ && !deadline_.passed()) {
        const Item item = std::move(stack_.back());
        stack_.pop_back();
        ++visited;
        visit(item);
    }
    return reading_;
}

void Walk::visit(const Item& item) {
    AccessibleElement& element = *item.element;
    const QString role = textOf(element, "AXRole");
    if (role == QLatin1String("AXWebArea")) {
        webArea(item);
        return;
    }
    if (item.insideMeet && role == QLatin1String("AXButton")) {
        button(element);
    } else if (!item.insideMeet &&
               (role == QLatin1String("AXTextField") || role == QLatin1String("AXComboBox"))) {
        textField(element);
    }
    descend(item, item.insideMeet);
}

// Other pages' contents are never walked: only the Google Meet page has buttons that matter.
void Walk::webArea(const Item& item) {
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

void Walk::adopt(const QString& address) {
    if (auto room = MeetingRules::browserRoom(address)) {
        reading_.room = std::move(room);
    }
}

// The first child is taken next.
void Walk::descend(const Item& item, bool insideMeet) {
    const auto children = item.element->elements("AXChildren");
    if (!children) {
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
