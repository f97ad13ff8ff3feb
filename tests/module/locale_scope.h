// Runs a test with a given LC_CTYPE locale on the calling thread.
#pragma once

#include <locale.h>

#include <string>

class LocaleScope {
public:
    explicit LocaleScope(const char* name) : locale_(newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
        if (locale_) previous_ = uselocale(locale_);
    }
    ~LocaleScope() {
        if (locale_) {
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    bool ok() const { return locale_ != static_cast<locale_t>(0); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = static_cast<locale_t>(0);
};

// The locales the text tests use; the project's set-up script creates the Big5 one.
constexpr const char* kBig5Locale = "zh_TW.BIG5";
constexpr const char* kUtf8Locale = "C.UTF-8";
