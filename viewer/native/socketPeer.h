/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * socketPeer.h --
 *
 *	Who is at the other end of a control socket's connection
 *	(socketPeer.cpp).
 */

#ifndef FRAMEVIEW_SOCKET_PEER_H
#define FRAMEVIEW_SOCKET_PEER_H

#include <tcl.h>

void	createSocketPeerCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_SOCKET_PEER_H */
