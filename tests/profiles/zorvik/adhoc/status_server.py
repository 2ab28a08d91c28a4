"""A TLS test server for the status page: GET of any path answers with the
status code in FOLDER/code (200 when missing) and the bytes of
FOLDER/status.xml. Listens on 127.0.0.1:PORT until killed."""
import http.server
import os
import ssl
import sys

cert, key, folder, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        code_path = os.path.join(folder, "code")
        code = int(open(code_path).read()) if os.path.exists(code_path) else 200
        with open(os.path.join(folder, "status.xml"), "rb") as f:
            body = f.read()
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
