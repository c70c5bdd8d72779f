/*
 * A scripted HTTP/1.1 server that runs on a thread of its own, so a test can block while it
 * answers. The test stores replies in the shared State; on the server thread a Connection collects
 * incoming bytes, cuts requests out of them, asks State for the reply and writes it whole, in
 * timed pieces or as a long stream. The constructor returns once the port is known, and the
 * destructor ends the event loop and joins the thread. Replies have to be registered before the
 * client asks, or it gets a 404.
 */
#include "support/loopback_server.h"

#include <atomic>

#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <future>

namespace {

// Gives the first match, ignoring case. A missing header comes back as a null array, which
// serialise tests for.
QByteArray find_header(const http::Headers &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray status_and_headers(const ScriptedReply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason_phrase(reply.status) + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    // The blank line is left to the callers, which first add the header that tells how the body is
    // framed.
    return out;
}

QByteArray serialise(const ScriptedReply &reply)
{
    QByteArray out = status_and_headers(reply);
    // A script that sets its own Content-Length keeps it, even when it differs from the body's
    // size.
    if (find_header(reply.headers, "Content-Length").isNull())
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "\r\n";
    out += reply.body;
    return out;
}

// The size is in hexadecimal: 26 bytes start with "1a". An empty piece would come out as the mark
// that ends the body, so callers must not pass one.
QByteArray chunk(const QByteArray &piece)
{
    return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
}

// Takes one complete request off the front of `buffer`; false while it is still incomplete.
bool take_request(QByteArray &buffer, RecordedRequest &request)
{
    const qsizetype head_end = buffer.indexOf("\r\n\r\n");
    if (head_end < 0)
        return false;
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. value() gives an
    // empty array for a missing part, so a short request line leaves fields empty.
    const QList<QByteArray> lines = buffer.left(head_end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    RecordedRequest parsed;
    parsed.method = request_line.value(0);
    parsed.path = request_line.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            parsed.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // No Content-Length counts as 0, a request without a body.
    const qsizetype length = find_header(parsed.headers, "Content-Length").toLongLong();
    const qsizetype body_start = head_end + 4;
    if (buffer.size() - body_start < length)
        return false;
    parsed.body = buffer.mid(body_start, length);
    // Removes just this request, so one sent right behind it stays for the next call. With the
    // blank line at 40 and a length of 10, the body starts at 44 and 54 bytes go.
    buffer.remove(0, body_start + length);
    request = std::move(parsed);
    return true;
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return find_header(headers, name);
}

// Shared by the test's thread, the server thread and the connections through a shared_ptr. The
// mutex guards the routes, the handler and both logs; `streamed` is atomic and needs no lock.
struct LoopbackServer::State
{
    mutable QMutex mutex;
    QMap<QPair<QByteArray, QByteArray>, QList<ScriptedReply>> routes;
    std::function<ScriptedReply(const RecordedRequest &)> handler;
    QList<RecordedRequest> requests;
    QList<std::chrono::steady_clock::time_point> hangups;
    std::atomic<qint64> streamed{0};

    void note_hangup()
    {
        // Taken before the lock, so waiting for the mutex does not shift the time.
        const auto now = std::chrono::steady_clock::now();
        QMutexLocker lock(&mutex);
        hangups.append(now);
    }

    ScriptedReply answer_for(const RecordedRequest &request)
    {
        // Routes are looked up without the query, "/a?b=1" as "/a", while the recorded request
        // keeps the full path.
        const qsizetype query = request.path.indexOf('?');
        const QByteArray route_path = query < 0 ? request.path : request.path.left(query);
        std::function<ScriptedReply(const RecordedRequest &)> fallback;
        {
            QMutexLocker lock(&mutex);
            // Recorded before the lookup, so requests that end in a 404 are logged too.
            requests.append(request);
            auto it = routes.find({request.method, route_path});
            // Replies are used up until one is left, and that one repeats: A, B answers three
            // requests with A, B, B. An empty list falls through to the handler.
            if (it != routes.end() && !it->isEmpty())
                return it->size() > 1 ? it->takeFirst() : it->first();
            // Copied here and called after the lock is released, because a handler that calls
            // requests() or reply() would otherwise deadlock on the mutex. It runs on the server
            // thread.
            fallback = handler;
        }
        if (fallback)
            return fallback(request);
        ScriptedReply not_found;
        not_found.status = 404;
        return not_found;
    }
};

// One connection: requests are answered strictly in order, a delayed answer holds back the next.
class Connection
{
public:
    Connection(QTcpSocket *socket, std::shared_ptr<LoopbackServer::State> state)
        : socket_(socket), state_(std::move(state))
    {
        QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] {
            buffer_ += socket_->readAll();
            serve();
        });
        // Refills a stream that has no drip. A dripping one is driven by its timer alone, or each
        // write would bring the next piece early.
        QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [this] {
            if (stream_left_ > 0 && stream_drip_.count() == 0)
                pump();
        });
        // Counts a hangup only when the client leaves with an answer still owed; closes begun by
        // the server are excluded by closing_.
        QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] {
            if (!closing_ && answering_)
                state_->note_hangup();
            socket_->deleteLater();
        });
        // The connection lives exactly as long as its socket. The timers use the socket as
        // context, so none can fire into a deleted connection.
        QObject::connect(socket_, &QObject::destroyed, [this] { delete this; });
    }

private:
    void serve()
    {
        RecordedRequest request;
        // The flags are tested first because take_request consumes the bytes; a request that must
        // wait stays in buffer_.
        while (!busy_ && !silent_ && take_request(buffer_, request)) {
            answering_ = true;
            const ScriptedReply reply = state_->answer_for(request);
            const bool close_after = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
            if (reply.delay.count() > 0) {
                busy_ = true;
                // The reply is captured by value since the local is gone when the timer fires.
                // serve() then takes up requests that came in during the delay, unless send() has
                // begun a stream and set busy_ again.
                QTimer::singleShot(reply.delay, socket_, [this, reply, close_after] {
                    busy_ = false;
                    send(reply, close_after);
                    serve();
                });
                return;
            }
            send(reply, close_after);
        }
    }

    void send(const ScriptedReply &reply, bool close_after)
    {
        // The order of these checks decides which field wins when a script sets several: silence,
        // closing, timed pieces, stream, then a plain answer. answering_ stays true for a silent
        // reply, so a client that gives up on it counts as a hangup.
        if (reply.never_answer) {
            silent_ = true;   // the socket stays open until the server stops
            return;
        }
        if (reply.close_without_answer) {
            silent_ = true;
            closing_ = true;
            socket_->disconnectFromHost();
            return;
        }
        if (!reply.pieces.isEmpty()) {
            busy_ = true;
            stream_close_after_ = close_after;
            pieces_ = reply.pieces;
            socket_->write(status_and_headers(reply) + "Transfer-Encoding: chunked\r\n\r\n");
            next_piece();
            return;
        }
        // An empty body must not get here: pump() would take 0 bytes at a time and never finish.
        if (reply.stream_bytes > 0 && !reply.body.isEmpty()) {
            busy_ = true;   // the next request waits until the stream has ended
            stream_piece_ = reply.body;
            stream_left_ = reply.stream_bytes;
            stream_drip_ = reply.drip;
            stream_close_after_ = close_after;
            socket_->write(status_and_headers(reply) + "Transfer-Encoding: chunked\r\n\r\n");
            pump();
            return;
        }
        socket_->write(serialise(reply));
        // Cleared once the answer is in the socket's buffer, which may be before the client has
        // read it.
        answering_ = false;
        if (close_after) {
            silent_ = true;
            closing_ = true;
            socket_->disconnectFromHost();
        }
    }

    // Writes the timed pieces one after another, each after its pause.
    void next_piece()
    {
        if (pieces_.isEmpty()) {
            end_stream();
            return;
        }
        const TimedPiece piece = pieces_.takeFirst();
        // Even a zero pause goes through the event loop, so a long list does not recurse and a
        // disconnect is noticed between pieces.
        QTimer::singleShot(piece.after, socket_, [this, piece] {
            if (!piece.bytes.isEmpty())
                socket_->write(chunk(piece.bytes));
            next_piece();
        });
    }

    // Writes the stream while the socket has little queued, so a client that stops reading
    // (or aborts) holds the server's memory to a few pieces.
    void pump()
    {
        while (stream_left_ > 0 && socket_->bytesToWrite() < 256 * 1024) {
            // Cuts the last piece to fit: 150000 bytes in pieces of 65536 go out as 65536, 65536
            // and 18928.
            const QByteArray piece = stream_piece_.left(qsizetype(std::min<qint64>(stream_left_, stream_piece_.size())));
            socket_->write(chunk(piece));
            stream_left_ -= piece.size();
            state_->streamed += piece.size();
            // With a drip, one piece is written per timer shot; after the last piece the stream
            // ends without another wait.
            if (stream_drip_.count() > 0 && stream_left_ > 0) {
                QTimer::singleShot(stream_drip_, socket_, [this] { pump(); });
                return;
            }
        }
        // A stream without a drip stops here when 256 KiB are queued, and bytesWritten calls
        // pump() again once some have gone.
        if (stream_left_ > 0)
            return;
        end_stream();
    }

    void end_stream()
    {
        // The zero-length chunk tells the client that the body is complete.
        socket_->write("0\r\n\r\n");
        busy_ = false;
        answering_ = false;
        if (stream_close_after_) {
            silent_ = true;
            closing_ = true;
            socket_->disconnectFromHost();
            return;
        }
        // Requests received during the stream are already in buffer_ and may bring no further
        // readyRead, so they are taken up here.
        serve();
    }

    QTcpSocket *socket_;
    std::shared_ptr<LoopbackServer::State> state_;
    QByteArray buffer_;
    // An answer is delayed or being streamed; new requests wait in buffer_.
    bool busy_ = false;
    // Set for good once no further request on this connection is to be answered.
    bool silent_ = false;
    bool closing_ = false;   // the server closes this connection itself
    bool answering_ = false; // a request came whose answer has not been written in full
    QByteArray stream_piece_;
    qint64 stream_left_ = 0;
    std::chrono::milliseconds stream_drip_{0};
    bool stream_close_after_ = false;
    QList<TimedPiece> pieces_;
};

// Creates the servers inside run(), so they and their sockets belong to this thread and are served
// by its event loop.
class LoopbackServer::Thread : public QThread
{
public:
    Thread(std::shared_ptr<State> state, QHostAddress address, std::optional<TlsIdentity> tls)
        : state_(std::move(state)), address_(std::move(address)), tls_(std::move(tls))
    {
    }
    // Set once by run(): the port, or 0 when listening failed.
    std::promise<quint16> listening;

protected:
    void run() override
    {
        {
            QSslServer tls_server;
            QTcpServer plain_server;
            // Both servers exist but only the chosen one listens; the rest of run() treats them
            // alike.
            QTcpServer &server = tls_ ? tls_server : plain_server;
            if (tls_) {
                QSslConfiguration config = QSslConfiguration::defaultConfiguration();
                config.setLocalCertificate(tls_->certificate);
                config.setPrivateKey(tls_->key);
                config.setPeerVerifyMode(QSslSocket::VerifyNone);
                tls_server.setSslConfiguration(config);
            }
            if (!server.listen(address_, 0)) {
                // The constructor is blocked on this value, so it has to be set on failure too.
                listening.set_value(0);
                return;
            }
            // Empties the queue on each call. Both signals may announce the same socket, but
            // nextPendingConnection hands it out once, so it gets a single Connection.
            const auto take_pending = [&server, this] {
                while (QTcpSocket *socket = server.nextPendingConnection())
                    new Connection(socket, state_);
            };
            QObject::connect(&server, &QTcpServer::newConnection, &server, take_pending);
            // A TLS connection is handed over only once its handshake is done, after newConnection.
            QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, take_pending);
            // Given out after the handlers are connected, so the first client cannot come before
            // them.
            listening.set_value(server.serverPort());
            exec();
            server.close();
            // The sockets are the server's children; deleting them here closes them on this thread.
            // Deleting one may take another with it (a TLS socket whose handshake failed), so
            // each is checked for still being there.
            QList<QPointer<QTcpSocket>> sockets;
            for (QTcpSocket *socket : server.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
                sockets.append(socket);
            for (const QPointer<QTcpSocket> &socket : sockets)
                delete socket.data();
        }
    }

private:
    std::shared_ptr<State> state_;
    QHostAddress address_;
    std::optional<TlsIdentity> tls_;
};

// The thread is built from state_, so state_ has to be declared before thread_ in the class.
LoopbackServer::LoopbackServer(const QHostAddress &address)
    : state_(std::make_shared<State>()), thread_(std::make_unique<Thread>(state_, address, std::nullopt)),
      address_(address)
{
    auto port = thread_->listening.get_future();
    thread_->start();
    // Blocks until run() has tried to listen; a port of 0 means that it failed.
    port_ = port.get();
}

LoopbackServer::LoopbackServer(const QHostAddress &address, const TlsIdentity &identity)
    : state_(std::make_shared<State>()), thread_(std::make_unique<Thread>(state_, address, identity)),
      address_(address), tls_(true)
{
    auto port = thread_->listening.get_future();
    thread_->start();
    port_ = port.get();
}

std::optional<TlsIdentity> make_self_signed_identity(const QString &dir)
{
    const QString key_file = dir + QStringLiteral("/loopback-key.pem");
    const QString cert_file = dir + QStringLiteral("/loopback-cert.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key_file, "-out", cert_file, "-days", "2",
                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    // waitForFinished is also false when the program could not be started.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return std::nullopt;
    QFile key(key_file);
    QFile cert(cert_file);
    if (!key.open(QIODevice::ReadOnly) || !cert.open(QIODevice::ReadOnly))
        return std::nullopt;
    TlsIdentity identity{QSslCertificate(cert.readAll(), QSsl::Pem), QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem)};
    // A PEM text that cannot be read shows only as a null object.
    if (identity.certificate.isNull() || identity.key.isNull())
        return std::nullopt;
    return identity;
}

// run() closes the sockets after its loop ends, and wait() returns after that, so no handler runs
// once the destructor is done. What the handler refers to must live until then.
LoopbackServer::~LoopbackServer()
{
    thread_->quit();
    thread_->wait();
}

quint16 LoopbackServer::port() const
{
    return port_;
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://%2:%3%4")
                    .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"), address_.toString())
                    .arg(port_)
                    .arg(path));
}

void LoopbackServer::reply(const QByteArray &method, const QByteArray &path, ScriptedReply reply)
{
    // A list of one never runs out, so this reply answers every request to the route.
    reply_sequence(method, path, {std::move(reply)});
}

// Replaces what the route had before, including replies not yet used. `path` must come without a
// query, since the lookup strips it.
void LoopbackServer::reply_sequence(const QByteArray &method, const QByteArray &path, QList<ScriptedReply> replies)
{
    QMutexLocker lock(&state_->mutex);
    state_->routes.insert({method, path}, std::move(replies));
}

void LoopbackServer::set_handler(std::function<ScriptedReply(const RecordedRequest &)> handler)
{
    QMutexLocker lock(&state_->mutex);
    state_->handler = std::move(handler);
}

// Returns a copy taken under the lock, so the caller can go through it while the server records
// more.
QList<RecordedRequest> LoopbackServer::requests() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->requests;
}

// Clears the log alone; routes, hangups and the streamed count stay.
void LoopbackServer::clear_requests()
{
    QMutexLocker lock(&state_->mutex);
    state_->requests.clear();
}

// Counts the body bytes that pump() has queued over all connections, without the chunk framing;
// plain answers and timed pieces are not included.
qint64 LoopbackServer::streamed_bytes() const
{
    return state_->streamed.load();
}

int LoopbackServer::client_hangups() const
{
    QMutexLocker lock(&state_->mutex);
    return int(state_->hangups.size());
}

std::chrono::steady_clock::time_point LoopbackServer::last_client_hangup() const
{
    QMutexLocker lock(&state_->mutex);
    // Without a hangup this is the clock's epoch, so check client_hangups() before using it in a
    // time difference.
    return state_->hangups.isEmpty() ? std::chrono::steady_clock::time_point{} : state_->hangups.last();
}

// Lets the system pick a free port and releases it again, so nothing listens there unless someone
// takes it later. Gives 0 when no port could be opened.
int unused_loopback_port()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}
