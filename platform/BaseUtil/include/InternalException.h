// The exception of the host's utilities library: an error number and a message.
#pragma once

#include <QString>
#include <exception>
#include <string>

class InternalException : public std::exception {
public:
    explicit InternalException(int errorNumber = 876001, const QString& message = QString());
    ~InternalException() override;

    int getErrorNumber() const { return mErrorNumber; }
    // The message given at construction, or the default text when none was given.
    QString getMessage() const;
    static QString getDefaultMsg();
    const char* what() const noexcept override;

private:
    int mErrorNumber;
    QString mMessage;
    std::string mWhat;
};
