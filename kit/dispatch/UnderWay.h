#pragma once

#include <memory>
#include <utility>
#include <variant>

/// Whether a piece of work is under way, kept by the work's answer itself: start() hands out a
/// token that the answer's closure captures, and the work is under way for as long as a copy of
/// that token lives. Whether the answer runs or is dropped unrun (a queue let go, work a test left
/// behind), its captures go and the work is no longer under way; nothing has to put it back. What
/// the work keeps beside (`State`, e.g. the asks waiting on it) lives and goes with the token.
///
/// start(), isUnderWay(), current() and forget() belong to one thread, the starter's (the main
/// queue for all the app's work); a token may be let go on any thread. `State` is destroyed where
/// its last token goes, so a state that holds UI objects is handed only to answers that are let
/// go on the main thread.
template <typename State = std::monostate> class UnderWay {
public:
    using Token = std::shared_ptr<State>;

    /// Starts the work under way and returns its token, for the answer to hold. A work still under
    /// way is forgotten (forget()).
    [[nodiscard]] Token start(State state = {}) {
        auto token = std::make_shared<State>(std::move(state));
        m_current = token;
        return token;
    }
    bool isUnderWay() const { return !m_current.expired(); }
    /// The token of the work under way, or null; holding it keeps that work under way.
    Token current() const { return m_current.lock(); }
    /// True when `token` is that of the work under way: an answer of forgotten work is not.
    bool isCurrent(const Token& token) const { return token && m_current.lock() == token; }
    /// Nothing is under way any more, whatever its answer still holds: that answer's token is no
    /// longer current.
    void forget() { m_current.reset(); }

private:
    std::weak_ptr<State> m_current;
};
