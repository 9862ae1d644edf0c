/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * socketPeer.cpp --
 *
 *	The owner of a control socket's client. On loopback the client's
 *	socket is one of this machine's, and the kernel knows its owner: it
 *	is asked through netlink's sock_diag, for the one TCP socket whose
 *	own address and port are the client's and whose peer is the
 *	connection's end here (an exact lookup, not a scan of every socket
 *	as /proc/net/tcp would need). A client that has closed already
 *	leaves a socket that belongs to no process (inode 0, owner 0): that
 *	is no client found, so that a viewer run as root never takes a
 *	vanished client for itself.
 */

#include "socketPeer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

/*
 * The request for the client's socket of the connection on fd: its own
 * address and port are the peer's of fd, its peer the end of fd. 0 when
 * fd is no connected TCP socket of IPv4 or IPv6.
 */
int
clientSocketRequest(int fd, inet_diag_req_v2 *request)
{
    sockaddr_storage here, there;
    socklen_t hereLength = sizeof(here), thereLength = sizeof(there);
    if (getsockname(fd, (sockaddr *) &here, &hereLength) != 0
	    || getpeername(fd, (sockaddr *) &there, &thereLength) != 0
	    || here.ss_family != there.ss_family) {
	return 0;
    }
    memset(request, 0, sizeof(*request));
    request->sdiag_family = (uint8_t) here.ss_family;
    request->sdiag_protocol = IPPROTO_TCP;
    request->idiag_states = ~0u;
    request->id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request->id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (here.ss_family == AF_INET) {
	const sockaddr_in *client = (const sockaddr_in *) &there;
	const sockaddr_in *server = (const sockaddr_in *) &here;
	request->id.idiag_sport = client->sin_port;
	request->id.idiag_dport = server->sin_port;
	memcpy(request->id.idiag_src, &client->sin_addr, 4);
	memcpy(request->id.idiag_dst, &server->sin_addr, 4);
    } else if (here.ss_family == AF_INET6) {
	const sockaddr_in6 *client = (const sockaddr_in6 *) &there;
	const sockaddr_in6 *server = (const sockaddr_in6 *) &here;
	request->id.idiag_sport = client->sin6_port;
	request->id.idiag_dport = server->sin6_port;
	memcpy(request->id.idiag_src, &client->sin6_addr, 16);
	memcpy(request->id.idiag_dst, &server->sin6_addr, 16);
    } else {
	return 0;
    }
    return 1;
}

/*
 * The owner of the live socket request names: its uid, or -1 when the
 * kernel knows no such socket or only one that no process holds; -2,
 * with errno, when the kernel cannot be asked.
 */
long long
socketOwner(const inet_diag_req_v2 &request)
{
    int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) {
	return -2;
    }
    struct {
	nlmsghdr header;
	inet_diag_req_v2 request;
    } message;
    memset(&message, 0, sizeof(message));
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request = request;
    sockaddr_nl kernel;
    memset(&kernel, 0, sizeof(kernel));
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag, &message, sizeof(message), 0, (sockaddr *) &kernel,
	    sizeof(kernel)) != (ssize_t) sizeof(message)) {
	int saved = errno;
	close(diag);
	errno = saved;
	return -2;
    }
    /* Aligned for the headers read out of it. */
    uint64_t reply[1024];
    ssize_t length;
    do {
	length = recv(diag, reply, sizeof(reply), 0);
    } while (length < 0 && errno == EINTR);
    int saved = errno;
    close(diag);
    if (length < 0) {
	errno = saved;
	return -2;
    }
    int left = (int) length;
    for (nlmsghdr *header = (nlmsghdr *) reply; NLMSG_OK(header, left);
	    header = NLMSG_NEXT(header, left)) {
	if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
		|| header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
	    /* NLMSG_ERROR: ENOENT for no such socket; DONE ends a dump. */
	    continue;
	}
	const inet_diag_msg *found = (const inet_diag_msg *) NLMSG_DATA(header);
	if (found->id.idiag_sport == request.id.idiag_sport
		&& found->id.idiag_dport == request.id.idiag_dport
		&& found->idiag_inode != 0) {
	    return found->idiag_uid;
	}
    }
    return -1;
}

/*
 * ::frameview::socketClientUser channel
 *
 *	The uid of the user whose process holds the other end of channel, a
 *	connection on loopback accepted by a server of this process; -1 when
 *	no live socket of a client is found (it has gone). An error when
 *	channel is no TCP connection or the kernel cannot be asked.
 */
int
socketClientUserCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "channel");
	return TCL_ERROR;
    }
    int mode;
    Tcl_Channel channel = Tcl_GetChannel(interp, Tcl_GetString(objv[1]), &mode);
    if (channel == NULL) {
	return TCL_ERROR;
    }
    ClientData handle;
    inet_diag_req_v2 request;
    if (Tcl_GetChannelHandle(channel, TCL_READABLE, &handle) != TCL_OK
	    || !clientSocketRequest((int) (intptr_t) handle, &request)) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"channel \"%s\" is no TCP connection", Tcl_GetString(objv[1])));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "SOCKET", "CHANNEL", (char *) NULL);
	return TCL_ERROR;
    }
    long long owner = socketOwner(request);
    if (owner == -2) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"couldn't ask the kernel who connected: %s", Tcl_ErrnoMsg(errno)));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "SOCKET", Tcl_ErrnoId(), (char *) NULL);
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(owner));
    return TCL_OK;
}

/*
 * ::frameview::userId ?name?
 *
 *	The uid of the user name, or of the user this process runs as (its
 *	effective uid, which its files are opened as). An unknown name is an
 *	error naming it.
 */
int
userIdCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "?name?");
	return TCL_ERROR;
    }
    if (objc == 1) {
	Tcl_SetObjResult(interp, Tcl_NewWideIntObj(geteuid()));
	return TCL_OK;
    }
    const char *name = Tcl_GetString(objv[1]);
    passwd *entry = getpwnam(name);
    if (entry == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("no user \"%s\"", name));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "USER", "UNKNOWN", (char *) NULL);
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(entry->pw_uid));
    return TCL_OK;
}

} // namespace

/*
 * createSocketPeerCommands --
 *
 *	Adds ::frameview::socketClientUser and ::frameview::userId to interp.
 */
void
createSocketPeerCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::socketClientUser",
	    socketClientUserCommand, NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::userId", userIdCommand,
	    NULL, NULL);
}
