#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <initializer_list>

#include "platform/AccessibilityTree.h"

// An element of a tree the test builds:
//     auto window = FakeElement::make("AXWindow", {{"AXDocument", address}});
//     window->add(FakeElement::make("AXButton", {{"AXTitle", "Leave call"}}));
// Every read is counted, and `onRead` (when set) runs before each, for instance to move a
// test clock on. An element starts with no children, as a leaf of a real tree answers; an
// attribute in `unreadable` cannot be read (a search still sees it).
class FakeElement : public AccessibleElement {
public:
    using Attributes = std::initializer_list<std::pair<QString, QString>>;

    static std::shared_ptr<FakeElement> make(const QString& role, Attributes attributes = {}) {
        auto element = std::make_shared<FakeElement>();
        element->texts.insert("AXRole", role);
        element->lists.insert("AXChildren", {});
        for (const auto& [name, value] : attributes) {
            element->texts.insert(name, value);
        }
        return element;
    }

    // Appends a child (or, with another attribute, an element of that list) and returns it.
    std::shared_ptr<FakeElement> add(std::shared_ptr<FakeElement> child,
                                     const QString& attribute = "AXChildren") {
        lists[attribute].append(child);
        return child;
    }

    std::optional<QString> text(const QString& attribute) override {
        touch();
        const auto found = texts.constFind(attribute);
        if (found == texts.cend() || unreadable.contains(attribute)) {
            return std::nullopt;
        }
        return *found;
    }

    std::optional<QList<std::shared_ptr<AccessibleElement>>> elements(
        const QString& attribute) override {
        touch();
        const auto found = lists.constFind(attribute);
        if (found == lists.cend() || unreadable.contains(attribute)) {
            return std::nullopt;
        }
        QList<std::shared_ptr<AccessibleElement>> children;
        for (const auto& child : *found) {
            children.append(child);
        }
        return children;
    }

    // A search is one read of the element searched; what it finds is not read.
    std::optional<QList<std::shared_ptr<AccessibleElement>>> search(const QStringList& roles,
                                                                    int limit) override {
        touch();
        if (!searchable) {
            return std::nullopt;
        }
        QList<std::shared_ptr<AccessibleElement>> found;
        collect(roles, limit, found);
        return found;
    }

    // Makes this element and everything below it searchable, or not.
    void setSearchable(bool on) {
        searchable = on;
        for (const auto& list : std::as_const(lists)) {
            for (const auto& element : list) {
                element->setSearchable(on);
            }
        }
    }

    QHash<QString, QString> texts;
    QHash<QString, QList<std::shared_ptr<FakeElement>>> lists;
    QSet<QString> unreadable;
    int reads = 0;
    std::function<void()> onRead;
    bool searchable = false;

private:
    void collect(const QStringList& roles, int limit,
                 QList<std::shared_ptr<AccessibleElement>>& found) const {
        for (const auto& child : lists.value("AXChildren")) {
            if (found.size() >= limit) {
                return;
            }
            if (roles.contains(child->texts.value("AXRole"))) {
                found.append(child);
            }
            child->collect(roles, limit, found);
        }
    }

    void touch() {
        ++reads;
        if (onRead) {
            onRead();
        }
    }
};

// Application elements by process, behind a trust switch; remembers each request.
class FakeAccessibilityTree : public AccessibilityTree {
public:
    bool trusted() override { return trust; }

    std::shared_ptr<AccessibleElement> application(
        qint64 processID, std::chrono::milliseconds messagingTimeout) override {
        requested.append(processID);
        timeouts.append(messagingTimeout);
        return applications.value(processID);
    }

    // The application element of `processID` with its windows, made on first use.
    std::shared_ptr<FakeElement> app(qint64 processID) {
        auto& element = applications[processID];
        if (!element) {
            element = FakeElement::make("AXApplication");
            element->lists.insert("AXWindows", {});
        }
        return element;
    }

    bool trust = true;
    QHash<qint64, std::shared_ptr<FakeElement>> applications;
    QList<qint64> requested;
    QList<std::chrono::milliseconds> timeouts;
};
