#pragma once

#include <QString>

#include <exception>
#include <string>

namespace atalaya {

// The one exception type of the system: every failure travels as one of these (or a
// subclass), carrying the text that ends up on the status line and in the event memo.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Integer range and overflow errors of our own arithmetic.
class ERangeError : public Exception {
public:
    ERangeError();
    static const QString& text();  // "Range check error"
};

// A text that is not a whole number ("'%s' is not a valid integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError notAnInteger(const QString& text);
};

// The silent abort: dropped by the guard without a log line.
class EAbort : public Exception {
public:
    EAbort();
};

}  // namespace atalaya
