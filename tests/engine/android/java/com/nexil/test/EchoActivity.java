package com.nexil.test;

import com.nexil.engine.NexilPlayer;

/** A current activity for the bridge tests: answers to the scene object "Receiver". */
public class EchoActivity {
    public static void install() {
        NexilPlayer.currentActivity = new EchoActivity();
    }

    public static void uninstall() {
        NexilPlayer.currentActivity = null;
    }

    public void echo(String text) {
        NexilPlayer.sendMessage("Receiver", "OnEcho", text);
    }

    public void join(String a, String b) {
        NexilPlayer.sendMessage("Receiver", "OnEcho", a + "+" + b);
    }

    /** Answers from another Java thread, as SDK callbacks usually do. */
    public void echoFromThread(String text) throws InterruptedException {
        Thread t = new Thread(() -> NexilPlayer.sendMessage("Receiver", "OnEcho", text));
        t.start();
        t.join();
    }

    public void fail(String text) {
        throw new IllegalStateException(text);
    }

    public static void staticEcho(String text) {
        NexilPlayer.sendMessage("Receiver", "OnEcho", "static " + text);
    }
}
