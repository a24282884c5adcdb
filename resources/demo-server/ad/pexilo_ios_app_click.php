{"result": "ok"}
