# Reads one .eml file with Python's own e-mail parser and prints what it
# found as JSON: the headers (decoded), the parts with their types, file
# names and decoded bytes (hex), and any defects the parser noticed.
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)

out = {
    "headers": [[k, str(v)] for k, v in message.items()],
    "defects": [str(d) for d in message.defects],
    "parts": [],
}
for part in message.walk():
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True) or b""
    out["parts"].append({
        "type": part.get_content_type(),
        "filename": part.get_filename(),
        "hex": payload.hex(),
        "defects": [str(d) for d in part.defects],
    })
print(json.dumps(out))
