/*
 * Composes the text for what() once, in the constructor, from the message (the default when it is
 * empty) and the number, so what() itself merely returns the stored characters.
 */
#include "InternalException.h"

InternalException::InternalException(int errorNumber, const QString& message)
    : mErrorNumber(errorNumber), mMessage(message)
{
    mWhat = QStringLiteral("%1 (%2)").arg(getMessage()).arg(mErrorNumber).toStdString();
}

InternalException::~InternalException() = default;

QString InternalException::getMessage() const { return mMessage.isEmpty() ? getDefaultMsg() : mMessage; }

QString InternalException::getDefaultMsg()
{
    return QStringLiteral("Internal error.\nCheck log file for further information.");
}

const char* InternalException::what() const noexcept { return mWhat.c_str(); }
